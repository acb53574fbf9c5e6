/*
 * Checks passwords and PINs for sign-in and unlock, stores new PINs and writes the session's audit
 * entries. The four checks run through limited, which asks the attempt limiter first and reports
 * the result to it afterwards. A PIN is kept in two forms: a slow hash that proves it, and a keyed
 * digest that finds its account without trying each hash. The digest key is loaded or created on
 * first use and then held in m_pinKey under m_keyLock.
 */
#include "app/access/auth_service.h"

#include "app/access/access.h"
#include "app/audit/audit_service.h"
#include "app/common/setting_values.h"
#include "app/data/host_commands.h"
#include "host/error.h"
#include "host/host.h"

#include <QMessageAuthenticationCode>
#include <QRandomGenerator>

namespace kovira {

namespace {
const QString kPinMaxLengthKey = QStringLiteral("pin_max_length");
const QString kPinKeyKey = QStringLiteral("pin_lookup_key");
const QString kSignInSubject = QStringLiteral("sign-in");

// Each user's lock screen has its own count, such as "unlock:7", so misses there do not hold up
// the sign-in screen or another user.
QString unlockSubject(qint64 userId)
{
    return QStringLiteral("unlock:%1").arg(userId);
}
} // namespace

AuthService::AuthService(
    Host& host, ConnectionAccessor& connection, UserService& users, AuditService& audit, Access& access)
    : m_host(host), m_attempts(connection), m_connection(connection), m_users(users), m_audit(audit), m_access(access)
{
}

// The check returns something that tests as true on success, a bool or a filled optional. A miss
// that starts a wait leaves through recordMiss as TooManyAttempts, so the caller gets no result
// then. An exception from the check itself passes straight through and leaves the count as it was.
template <class Check> auto AuthService::limited(const QString& subject, Check check)
{
    m_attempts.requireAllowed(subject);
    auto result = check();
    if (result)
        m_attempts.recordSuccess(subject);
    else
        m_attempts.recordMiss(subject);
    return result;
}

QString AuthService::hashSecret(const QString& secret) const
{
    return invokeCommand(m_host, QStringLiteral("hash_password"), {{QStringLiteral("password"), secret}}).toString();
}

bool AuthService::verifySecret(const QString& secret, const QString& hash) const
{
    return invokeCommand(m_host, QStringLiteral("verify_password"),
                         {{QStringLiteral("password"), secret}, {QStringLiteral("hash"), hash}})
        .toBool();
}

std::optional<SessionRecord> AuthService::signInWithPassword(const QString& username, const QString& password)
{
    return limited(kSignInSubject, [&]() -> std::optional<SessionRecord> {
        const auto row = m_users.getUserByUsername(username);
        // An unknown username and a wrong password end alike: an empty result and one miss on the
        // shared sign-in count.
        if (!row || !verifySecret(password, row->password_hash))
            return std::nullopt;
        const SessionRecord user = SessionRecord::forUser(row->user);
        recordLogin(user, QStringLiteral("with password"));
        return user;
    });
}

std::optional<SessionRecord> AuthService::signInWithPin(const QString& pin)
{
    const QString lookup = lookupOf(pin);
    return limited(kSignInSubject, [&]() -> std::optional<SessionRecord> {
        const QString shared = QStringLiteral("This PIN belongs to more than one person: sign in with your username");
        std::optional<UserCredentials> found;
        const QList<UserCredentials> holders = m_users.holdersOfPin(lookup);
        if (holders.size() > 1)
            throw Error(shared, ErrorKind::Conflict);
        // The digest only picks the candidate; the stored hash still has to confirm the PIN.
        if (holders.size() == 1) {
            if (verifySecret(pin, holders.first().pin_hash))
                found = holders.first();
        } else {
            // PINs set before digests were kept: every match counts, never the first that fits.
            QList<UserCredentials> matches;
            // Runs to the end even after a match, because a second match must turn the sign-in
            // into a Conflict. The cost is one slow verification per account without a digest.
            for (const UserCredentials& row : m_users.pinsWithoutLookup())
                if (verifySecret(pin, row.pin_hash))
                    matches.append(row);
            if (matches.size() > 1)
                throw Error(shared, ErrorKind::Conflict);
            if (matches.size() == 1) {
                found = matches.first();
                // Stores the digest now that the PIN is known, so this account's next sign-in can
                // take the short path above.
                m_users.notePinLookup(found->user.id, lookup);
            }
        }
        if (!found)
            return std::nullopt;
        const SessionRecord user = SessionRecord::forUser(found->user);
        recordLogin(user, QStringLiteral("with PIN"));
        return user;
    });
}

// An account deactivated while its till was locked cannot unlock it, as it cannot sign in.
bool AuthService::checkPin(qint64 userId, const QString& pin)
{
    return limited(unlockSubject(userId), [&] {
        const auto row = m_users.getUserById(userId);
        // An empty hash means that no PIN is set, and the unlock fails before anything is
        // verified. The hash comparison stands last because it is the slow step.
        const bool ok = row && row->user.is_active && !row->pin_hash.isEmpty() && verifySecret(pin, row->pin_hash);
        if (ok)
            recordUnlock(SessionRecord::forUser(row->user), QStringLiteral("with PIN"));
        return ok;
    });
}

bool AuthService::checkPassword(qint64 userId, const QString& password)
{
    return limited(unlockSubject(userId), [&] {
        const auto row = m_users.getUserById(userId);
        const bool ok = row && row->user.is_active && verifySecret(password, row->password_hash);
        if (ok)
            recordUnlock(SessionRecord::forUser(row->user), QStringLiteral("with password"));
        return ok;
    });
}

int AuthService::pinMaxLength()
{
    const auto row =
        m_connection.get().selectOne(QStringLiteral("SELECT value FROM settings WHERE key = $1"), {kPinMaxLengthKey});
    const int n = row ? row->text(u"value").toInt() : 0;
    // A missing row or text that is not a number reads as 0 and becomes 4; a stored 9 becomes 6.
    return qBound(4, n, 6);
}

void AuthService::notePinLength(int length)
{
    // Writes only when the length grows: with 4 stored, a PIN of 5 digits stores 5, and a later
    // one of 4 leaves it there.
    if (length > pinMaxLength())
        m_connection.get().execute(settings::kUpsertSql, {kPinMaxLengthKey, QString::number(qBound(4, length, 6))});
}

PinSecret AuthService::pinSecret(const QString& pin)
{
    return PinSecret{hashSecret(pin), lookupOf(pin)};
}

void AuthService::setPin(qint64 actorId, qint64 userId, const QString& pin)
{
    // Clearing needs no hash or digest, and the noted longest length stays as it is.
    if (pin.isEmpty()) {
        m_users.setPin(actorId, userId, std::nullopt);
        return;
    }
    // Asked before the comparisons below, so an actor without users:manage neither sets off the
    // slow work nor learns from its outcome that a PIN is taken.
    if (!m_access.can(actorId, QStringLiteral("users:manage")))
        throw Error(QStringLiteral("You don't have permission to manage users"), ErrorKind::Permission);
    // A PIN set before digests were kept can only be compared by its hash.
    for (const UserCredentials& row : m_users.pinsWithoutLookup())
        if (row.user.id != userId && verifySecret(pin, row.pin_hash))
            throw Error(QStringLiteral("That PIN is already in use"), ErrorKind::Conflict);
    m_users.setPin(actorId, userId, pinSecret(pin));
    // Comes after the store, so a PIN refused by an exception does not lengthen what the keypads
    // wait for.
    notePinLength(int(pin.size()));
}

// HMAC-SHA256 as 64 hex digits. The same PIN under the same key gives the same text, which is what
// lets an account be found by equality; the key must therefore stay the same for as long as stored
// digests are in use.
QString AuthService::lookupOf(const QString& pin)
{
    return QString::fromLatin1(
        QMessageAuthenticationCode::hash(pin.toUtf8(), pinKey(), QCryptographicHash::Sha256).toHex());
}

// The lock is held from the first look to the return, so two threads of this service cannot each
// make a key and leave digests that do not match. Later calls return the key from memory without
// touching the database.
QByteArray AuthService::pinKey()
{
    const QMutexLocker lock(&m_keyLock);
    if (!m_pinKey.isEmpty())
        return m_pinKey;
    const Database db = m_connection.get();
    db.transaction([&] {
        if (const auto row = db.selectOne(QStringLiteral("SELECT value FROM settings WHERE key = $1"), {kPinKeyKey})) {
            if (const auto opened = settings::fromStored(kPinKeyKey, row->text(u"value"), m_host.secrets())) {
                m_pinKey = QByteArray::fromBase64(opened->toLatin1());
                // Any other length is treated like a missing key and falls through to making a new
                // one.
                if (m_pinKey.size() == 32)
                    return;
            }
        }
        // None yet, or sealed with a key this computer does not have (a backup from elsewhere):
        // a new key, and the digests made with the old one are forgotten — each PIN is found the
        // slow way once more.
        m_pinKey.resize(32);
        // Eight 32-bit values fill the 32 bytes.
        QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(m_pinKey.data()), 8);
        settings::store(db, m_host.secrets(), kPinKeyKey, QString::fromLatin1(m_pinKey.toBase64()));
        // Done in the same transaction as storing the key, since a digest made with the old key
        // could not match a lookup made with the new one.
        db.execute(QStringLiteral("UPDATE users SET pin_lookup = NULL WHERE pin_lookup IS NOT NULL"));
    });
    return m_pinKey;
}

// The user stands in the entry twice, as the one who acts and as the one acted on; the other
// session entries below do the same.
void AuthService::recordUnlock(const SessionRecord& user, const QString& how)
{
    m_audit.log(AuditEntry{user.userId, QStringLiteral("unlock"), QStringLiteral("user"), user.userId,
                           QStringLiteral("%1 unlocked the till %2").arg(user.full_name, how)});
}

void AuthService::recordLogin(const SessionRecord& user, const QString& how)
{
    m_audit.log(AuditEntry{user.userId, QStringLiteral("login"), QStringLiteral("user"), user.userId,
                           QStringLiteral("%1 signed in %2").arg(user.full_name, how)});
}

void AuthService::recordLogout(const SessionRecord& user)
{
    m_audit.log(AuditEntry{user.userId, QStringLiteral("logout"), QStringLiteral("user"), user.userId,
                           user.full_name + QStringLiteral(" signed out")});
}

void AuthService::recordLock(const SessionRecord& user)
{
    m_audit.log(AuditEntry{user.userId, QStringLiteral("lock"), QStringLiteral("user"), user.userId,
                           user.full_name + QStringLiteral(" locked the till")});
}

} // namespace kovira
