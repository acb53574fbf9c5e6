#include "app/access/auth_service.h"

#include "app/audit/audit_service.h"
#include "app/common/setting_values.h"
#include "app/data/host_commands.h"

namespace kovira {

namespace {
const QString kPinMaxLengthKey = QStringLiteral("pin_max_length");
const QString kSignInSubject = QStringLiteral("sign-in");

QString unlockSubject(qint64 userId)
{
    return QStringLiteral("unlock:%1").arg(userId);
}
} // namespace

AuthService::AuthService(const Host& host, ConnectionAccessor& connection, UserService& users, AuditService& audit)
    : m_host(host), m_attempts(connection), m_connection(connection), m_users(users), m_audit(audit)
{
}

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
    return invokeCommand(m_host, QStringLiteral("hash_password"), {{"password", secret}}).toString();
}

bool AuthService::verifySecret(const QString& secret, const QString& hash) const
{
    return invokeCommand(m_host, QStringLiteral("verify_password"), {{"password", secret}, {"hash", hash}}).toBool();
}

std::optional<SessionRecord> AuthService::signInWithPassword(const QString& username, const QString& password)
{
    return limited(kSignInSubject, [&]() -> std::optional<SessionRecord> {
        const auto row = m_users.getUserByUsername(username);
        if (!row || !verifySecret(password, row->text(u"password_hash")))
            return std::nullopt;
        const SessionRecord user = SessionRecord::fromUserRow(*row);
        recordLogin(user, QStringLiteral("with password"));
        return user;
    });
}

std::optional<SessionRecord> AuthService::signInWithPin(const QString& pin)
{
    return limited(kSignInSubject, [&]() -> std::optional<SessionRecord> {
        // Newest first: when two people share a PIN, the newer account wins.
        for (const SqlRow& row : m_users.getAllUsers()) {
            if (row.isNull(u"pin_hash") || row.integer(u"is_active") != 1)
                continue;
            if (verifySecret(pin, row.text(u"pin_hash"))) {
                const SessionRecord user = SessionRecord::fromUserRow(row);
                recordLogin(user, QStringLiteral("with PIN"));
                return user;
            }
        }
        return std::nullopt;
    });
}

// An account deactivated while its till was locked cannot unlock it, as it cannot sign in.
bool AuthService::checkPin(qint64 userId, const QString& pin)
{
    return limited(unlockSubject(userId), [&] {
        const auto row = m_users.getUserById(userId);
        return row && row->integer(u"is_active") == 1 && !row->isNull(u"pin_hash") &&
               verifySecret(pin, row->text(u"pin_hash"));
    });
}

bool AuthService::checkPassword(qint64 userId, const QString& password)
{
    return limited(unlockSubject(userId), [&] {
        const auto row = m_users.getUserById(userId);
        return row && row->integer(u"is_active") == 1 && verifySecret(password, row->text(u"password_hash"));
    });
}

int AuthService::pinMaxLength()
{
    const auto row =
        m_connection.get().selectOne(QStringLiteral("SELECT value FROM settings WHERE key = $1"), {kPinMaxLengthKey});
    const int n = row ? row->text(u"value").toInt() : 0;
    return qBound(4, n, 6);
}

void AuthService::notePinLength(int length)
{
    if (length > pinMaxLength())
        m_connection.get().execute(settings::kUpsertSql, {kPinMaxLengthKey, QString::number(qBound(4, length, 6))});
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
