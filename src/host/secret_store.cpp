/*
 * Turns a setting's text into prefixed base64 that needs a key to open, and back. The store for
 * the signed-in account seals through a pair of functions and holds a key-file store as well, to
 * which it passes every value without its own prefix, so older values stay readable. In both
 * stores a missing or failing key makes protect throw, while unprotect answers nullopt for a
 * protected value it cannot open and returns text without a prefix unchanged.
 */
#include "host/secret_store.h"

#include "host/error.h"
#include "host/platform/platform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <sodium.h>

namespace kovira {

bool SecretStore::isProtected(const QString& stored)
{
    return stored.startsWith(QLatin1String(kPrefix)) || stored.startsWith(QLatin1String(kUserPrefix));
}

std::unique_ptr<SecretStore> SecretStore::forThisSystem(const QString& keyFilePath)
{
    if (platform::hasUserProtection())
        return std::make_unique<UserSecretStore>(keyFilePath);
    return std::make_unique<KeyFileSecretStore>(keyFilePath);
}

KeyFileSecretStore::KeyFileSecretStore(QString keyFilePath) : m_keyFilePath(std::move(keyFilePath))
{
    // sodium_init returns 0 the first time and 1 when it has already run, so several stores can be
    // made; a negative result means that the library cannot be used.
    if (sodium_init() < 0)
        throw Error(QStringLiteral("libsodium could not be initialised"));
}

// Reads the key file anew on each call. An empty result means that there is no file and create was
// false; other trouble throws.
QByteArray KeyFileSecretStore::key(bool create)
{
    // A file that is there but cannot be opened is never taken for a missing one: something may
    // hold it for a moment (Windows opens a file exclusively while another is moved beside it,
    // and so may a virus scanner), so it is tried again for up to 0.2 s, then reported.
    for (int attempt = 0;; ++attempt) {
        QFile file(m_keyFilePath);
        if (file.open(QIODevice::ReadOnly)) {
            const QByteArray k = file.readAll();
            // A key of any other length would seal with bytes that are not the key.
            if (k.size() != crypto_secretbox_KEYBYTES)
                throw Error(QStringLiteral("The secret key file %1 is damaged").arg(m_keyFilePath));
            return k;
        }
        if (!QFileInfo::exists(m_keyFilePath))
            break;
        // Attempt 20 is the twenty-first try, after twenty waits of 10 ms.
        if (attempt == 20)
            throw Error(
                QStringLiteral("Could not read the secret key file %1: %2").arg(m_keyFilePath, file.errorString()));
        QThread::msleep(10);
    }
    if (!create)
        return {};

    QDir().mkpath(QFileInfo(m_keyFilePath).absolutePath());
    QByteArray k(crypto_secretbox_KEYBYTES, Qt::Uninitialized);
    crypto_secretbox_keygen(reinterpret_cast<unsigned char*>(k.data()));
    // Tells a file that is already there, which is no failure here, from one that could not be
    // made.
    bool exists = false;
    std::string error;
    if (!platform::createPrivateFile(m_keyFilePath.toStdString(), // UTF-8, as the platform layer takes it
                                     std::string_view(k.constData(), size_t(k.size())), exists, error)) {
        if (!exists)
            throw Error(QStringLiteral("Could not create the secret key file: %1").arg(QString::fromStdString(error)));
        // Another thread published its key first: use that one.
        const QByteArray published = key(false);
        if (published.isEmpty())
            throw Error(QStringLiteral("The secret key file %1 vanished as it was made").arg(m_keyFilePath));
        return published;
    }
    return k;
}

// The stored text is the prefix, then base64 of nonce, tag and cipher text. Five bytes of text
// give 24 + 16 + 5 = 45 bytes, so 60 base64 characters.
QString KeyFileSecretStore::protect(const QString& plain)
{
    const QByteArray k = key(true);
    const QByteArray message = plain.toUtf8();
    QByteArray box(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + message.size(), Qt::Uninitialized);
    auto* nonce = reinterpret_cast<unsigned char*>(box.data());
    // Each value needs a fresh nonce: two texts sealed with the same key and nonce would reveal
    // how they differ, and equal texts would look equal in storage.
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(
        nonce + crypto_secretbox_NONCEBYTES, reinterpret_cast<const unsigned char*>(message.constData()),
        static_cast<unsigned long long>(message.size()), nonce, reinterpret_cast<const unsigned char*>(k.constData()));
    return QLatin1String(kPrefix) + QString::fromLatin1(box.toBase64());
}

std::optional<QString> KeyFileSecretStore::unprotect(const QString& stored)
{
    // A value with the account store's prefix passes this test too. Cutting 17 of its 19 prefix
    // characters leaves "r:" in front, and the strict decoding below refuses the colon, so it ends
    // as nullopt.
    if (!isProtected(stored))
        return stored;
    QByteArray k;
    try {
        k = key(false);
    } catch (const Error&) {
        return std::nullopt; // a damaged key opens nothing
    }
    if (k.isEmpty())
        return std::nullopt;
    const auto decoded = QByteArray::fromBase64Encoding(stored.mid(int(qstrlen(kPrefix))).toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    // 24 + 16 = 40 bytes is a sealed empty text; anything shorter would make the sizes below
    // negative.
    if (!decoded || decoded.decoded.size() < int(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES))
        return std::nullopt;
    const QByteArray& box = decoded.decoded;
    const auto* nonce = reinterpret_cast<const unsigned char*>(box.constData());
    const qsizetype cipherLen = box.size() - crypto_secretbox_NONCEBYTES;
    QByteArray plain(cipherLen - crypto_secretbox_MACBYTES, Qt::Uninitialized);
    // The tag is checked before the text is given out, so a wrong key or one changed byte ends as
    // nullopt, not as garbled text.
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()), nonce + crypto_secretbox_NONCEBYTES,
                                   static_cast<unsigned long long>(cipherLen), nonce,
                                   reinterpret_cast<const unsigned char*>(k.constData())) != 0)
        return std::nullopt;
    return QString::fromUtf8(plain);
}

} // namespace kovira

namespace kovira {

UserSecretStore::UserSecretStore(QString keyFilePath, Seal seal, Seal open)
    : m_keyFile(std::move(keyFilePath)), m_seal(std::move(seal)), m_open(std::move(open))
{
    // An empty std::function tests false, which is how a missing argument is recognised.
    if (!m_seal)
        m_seal = platform::protectForUser;
    if (!m_open)
        m_open = platform::unprotectForUser;
}

QString UserSecretStore::protect(const QString& plain)
{
    const QByteArray message = plain.toUtf8();
    std::string sealed;
    std::string error;
    if (!m_seal(std::string_view(message.constData(), size_t(message.size())), sealed, error))
        throw Error(QStringLiteral("Could not protect the value: %1").arg(QString::fromStdString(error)));
    return QLatin1String(kUserPrefix) +
           QString::fromLatin1(QByteArray(sealed.data(), qsizetype(sealed.size())).toBase64());
}

std::optional<QString> UserSecretStore::unprotect(const QString& stored)
{
    if (!stored.startsWith(QLatin1String(kUserPrefix)))
        return m_keyFile.unprotect(stored); // the key file's values, or plain text
    const auto decoded = QByteArray::fromBase64Encoding(stored.mid(int(qstrlen(kUserPrefix))).toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    std::string plain;
    std::string error;
    if (!m_open(std::string_view(decoded.decoded.constData(), size_t(decoded.decoded.size())), plain, error))
        return std::nullopt; // another account's value, or damaged
    return QString::fromUtf8(plain.data(), qsizetype(plain.size()));
}

} // namespace kovira
