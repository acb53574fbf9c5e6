/*
 * Makes and checks bcrypt password texts through libxcrypt. hash() builds a setting from a random
 * salt and lets crypt_r() work it into the finished text; verify() hands that stored text back to
 * crypt_r() as the setting and compares the result with it. The two share no state.
 */
#include "host/passwords.h"

#include "host/error.h"

#include <QRegularExpression>

#include <crypt.h>
#include <sodium.h>

#include <cstring>
#include <memory>

namespace kovira::passwords {

namespace {

// Base-2 logarithm of the rounds: 12 means 4096, and one more doubles the time. verify() reads the
// cost from the stored text, so changing this leaves existing hashes valid.
constexpr int kCost = 12;

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

QString hash(const QString& password)
{
    char setting[CRYPT_GENSALT_OUTPUT_SIZE];
    // The salt's 16 bytes come from libsodium: libxcrypt's own source is /dev/urandom, which
    // Windows does not have.
    if (sodium_init() < 0)
        throw Error(QStringLiteral("Failed to hash password: no random source"));
    unsigned char salt[16];
    randombytes_buf(salt, sizeof salt);
    errno = 0;
    if (!crypt_gensalt_rn("$2b$", kCost, reinterpret_cast<const char*>(salt), sizeof salt, setting,
                          sizeof setting))
        throw Error(QStringLiteral("Failed to hash password: ") + systemError());
    // Large, so on the heap; make_unique also zeroes it, as crypt_r() needs. The result points
    // into it and must be copied out first.
    auto data = std::make_unique<crypt_data>();
    const QByteArray pw = password.toUtf8();
    const char* out = crypt_r(pw.constData(), setting, data.get());
    if (!out || out[0] == '*')
        throw Error(QStringLiteral("Failed to hash password: ") + systemError());
    return QString::fromLatin1(out);
}

bool verify(const QString& password, const QString& stored)
{
    // crypt() would read many other texts as other (weaker) hash kinds; only bcrypt is valid here.
    static const QRegularExpression shape(QStringLiteral("^\\$2[abxy]\\$(\\d\\d)\\$[./A-Za-z0-9]{53}$"));
    const QRegularExpressionMatch m = shape.match(stored);
    if (!m.hasMatch())
        throw Error(QStringLiteral("Failed to verify password: invalid bcrypt hash (expected $2b$ form, "
                                   "60 characters)"));
    // The pattern admits any two digits, so 03 or 32 gets this far and is refused here.
    const int cost = m.captured(1).toInt();
    if (cost < 4 || cost > 31)
        throw Error(QStringLiteral("Failed to verify password: invalid bcrypt cost %1").arg(cost));

    auto data = std::make_unique<crypt_data>();
    const QByteArray pw = password.toUtf8();
    const QByteArray setting = stored.toLatin1();
    errno = 0;
    const char* out = crypt_r(pw.constData(), setting.constData(), data.get());
    if (!out || out[0] == '*')
        throw Error(QStringLiteral("Failed to verify password: ") + systemError());
    const size_t n = std::strlen(out);
    // The loop indexes both texts up to n, so their lengths must agree first.
    if (n != static_cast<size_t>(setting.size()))
        return false;
    unsigned char diff = 0; // constant-time comparison
    for (size_t i = 0; i < n; ++i)
        diff |= static_cast<unsigned char>(out[i] ^ setting[static_cast<qsizetype>(i)]);
    return diff == 0;
}

} // namespace kovira::passwords
