#include "app/access/user_service.h"

#include "host/error.h"

namespace kovira {

namespace {

QVariant orNull(const QString& text)
{
    return text.isEmpty() ? QVariant() : QVariant(text);
}

} // namespace

UserService::UserService(ConnectionAccessor& connection) : m_connection(connection) {}

std::optional<SqlRow> UserService::getUserByUsername(const QString& username)
{
    // = on TEXT is a binary comparison: "Admin" does not find "admin".
    return m_connection.get().selectOne(QStringLiteral("SELECT * FROM users WHERE username = $1 AND is_active = 1"),
                                        {username});
}

std::optional<SqlRow> UserService::getUserById(qint64 id)
{
    return m_connection.get().selectOne(QStringLiteral("SELECT * FROM users WHERE id = $1"), {id});
}

void UserService::updateUserLastLogin(qint64 id)
{
    m_connection.get().execute(QStringLiteral("UPDATE users SET last_login = CURRENT_TIMESTAMP WHERE id = $1"), {id});
}

SqlRows UserService::getAllUsers()
{
    return m_connection.get().select(QStringLiteral("SELECT * FROM users ORDER BY created_at DESC, id DESC"));
}

qint64 UserService::createUser(const NewUser& u)
{
    const ExecResult r = m_connection.get().execute(
        QStringLiteral("INSERT INTO users (username, password_hash, full_name, role, email, phone, avatar_color, "
                       "pin_hash, is_active) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, 1)"),
        {u.username, u.password_hash, u.full_name, u.role, orNull(u.email), orNull(u.phone), orNull(u.avatar_color),
         u.pin_hash ? QVariant(*u.pin_hash) : QVariant()});
    return r.lastInsertId;
}

void UserService::updateUser(qint64 id, const UserChanges& changes)
{
    QStringList sets;
    QVariantList values;
    auto set = [&](const char* column, const QVariant& v) {
        values.append(v);
        sets.append(QString::fromLatin1(column) + QStringLiteral(" = $%1").arg(values.size()));
    };
    if (changes.full_name)
        set("full_name", *changes.full_name);
    if (changes.email)
        set("email", orNull(*changes.email));
    if (changes.phone)
        set("phone", orNull(*changes.phone));
    if (changes.role)
        set("role", *changes.role);
    if (changes.avatar_color)
        set("avatar_color", orNull(*changes.avatar_color));
    if (sets.isEmpty())
        return;
    values.append(id);
    const Database db = m_connection.get();
    db.transaction([&] {
        if (changes.role && *changes.role != QLatin1String("owner") && isLastActiveOwner(id))
            throw Error(QStringLiteral("Can't change the role of the last owner"));
        db.execute(QStringLiteral("UPDATE users SET ") + sets.join(QStringLiteral(", ")) +
                       QStringLiteral(", updated_at = CURRENT_TIMESTAMP WHERE id = $%1").arg(values.size()),
                   values);
    });
}

bool UserService::isLastActiveOwner(qint64 id)
{
    // Someone must always be able to manage the shop: the last active owner stays one.
    const auto row = m_connection.get().selectOne(
        QStringLiteral("SELECT (SELECT role = 'owner' AND is_active = 1 FROM users WHERE id = $1) AS is_owner, "
                       "(SELECT COUNT(*) FROM users WHERE role = 'owner' AND is_active = 1) AS owners"),
        {id});
    return row && row->integer(u"is_owner") == 1 && row->integer(u"owners") <= 1;
}

void UserService::updateUser(qint64 id, const UserChanges& changes, const QString& newPasswordHash)
{
    m_connection.get().transaction([&] {
        updateUser(id, changes);
        if (!newPasswordHash.isEmpty())
            resetPassword(id, newPasswordHash);
    });
}

void UserService::toggleUserActive(qint64 id, bool active)
{
    const Database db = m_connection.get();
    db.transaction([&] {
        if (!active && isLastActiveOwner(id))
            throw Error(QStringLiteral("Can't deactivate the last owner"));
        db.execute(QStringLiteral("UPDATE users SET is_active = $1, updated_at = CURRENT_TIMESTAMP WHERE id = $2"),
                   {active ? 1 : 0, id});
    });
}

void UserService::resetPassword(qint64 id, const QString& passwordHash)
{
    m_connection.get().execute(
        QStringLiteral("UPDATE users SET password_hash = $1, updated_at = CURRENT_TIMESTAMP WHERE id = $2"),
        {passwordHash, id});
}

void UserService::setPinHash(qint64 id, const std::optional<QString>& pinHash)
{
    m_connection.get().execute(
        QStringLiteral("UPDATE users SET pin_hash = $1, updated_at = CURRENT_TIMESTAMP WHERE id = $2"),
        {pinHash ? QVariant(*pinHash) : QVariant(), id});
}

} // namespace kovira
