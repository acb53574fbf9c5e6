/*
 * Decides whether a user may act by reading the account row and then the role's grant row afresh
 * on each call. The order carries the rules: unknown or inactive accounts fail before the owner
 * shortcut, and owner-only permissions fail before the grant table is read.
 */
#include "app/access/access.h"

#include "app/access/permissions.h"
#include "host/error.h"

namespace kovira {

Access::Access(ConnectionAccessor& connection) : m_connection(connection) {}

bool Access::can(qint64 userId, const QString& permission)
{
    const Database db = m_connection.get();
    const auto user = db.selectOne(QStringLiteral("SELECT role, is_active FROM users WHERE id = $1"), {userId});
    if (!user || user->integer(u"is_active") != 1)
        return false;
    const QString role = user->text(u"role");
    if (role == QLatin1String("owner"))
        return true;
    // Either half is enough, and each goes through the whole check again: a role granted just
    // inventory:add_stock passes.
    if (permission == QLatin1String("inventory:adjust"))
        return can(userId, QStringLiteral("inventory:add_stock")) ||
               can(userId, QStringLiteral("inventory:reduce_stock"));
    if (const PermissionInfo* info = permissions::find(permission); info && info->ownerOnly)
        return false; // the owner's alone, whatever a table row says
    const auto grant = db.selectOne(
        QStringLiteral("SELECT granted FROM role_permissions WHERE role = $1 AND permission = $2"), {role, permission});
    // No row counts as not granted.
    return grant && grant->value(u"granted").toDouble() != 0;
}

void Access::require(qint64 userId, const QString& permission, const QString& refusal)
{
    if (!can(userId, permission))
        throw Error(refusal, ErrorKind::Permission);
}

} // namespace kovira
