#pragma once

#include "app/data/connection.h"

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>

#include <functional>

namespace kovira {

class Access;
class AuditService;

struct PermissionInfo
{
    const char* key;
    const char* label;
    const char* description;
    bool dangerous;
    bool ownerOnly;
};

struct PermissionGroup
{
    const char* label;
    QList<const char*> permissions;
};

struct PermissionTemplate
{
    const char* label;
    const char* description;
    const char* role;
    QList<std::pair<const char*, bool>> switches;
};

struct Grant
{
    QString role;
    QString permission;
    bool granted;
};

namespace permissions {
const QList<PermissionInfo>& catalogue();
const PermissionInfo* find(const QString& key);
const QList<PermissionGroup>& editorGroups();
const QList<PermissionTemplate>& templates();
inline const QStringList kEditableRoles = {QStringLiteral("manager"), QStringLiteral("cashier")};
} // namespace permissions

// The role-permission cache and the one check every route, menu and screen uses.
class PermissionService
{
public:
    using Cache = QMap<QString, QSet<QString>>;

    PermissionService(ConnectionAccessor& connection, Access& access, AuditService& audit);

    // owner: always; inventory:adjust: add or reduce stock; otherwise the loaded cache.
    // Never touches the database.
    bool hasPermission(const QString& role, const QString& permission) const;

    Cache loadCache();
    bool isLoaded() const { return m_loaded; }
    // Writes every grant in one transaction with its audit entry, then reloads the cache. Only an
    // owner may; owner-only permissions cannot be granted to the other roles.
    void saveGrants(qint64 actorId, const QList<Grant>& grants);

private:
    ConnectionAccessor& m_connection;
    Access& m_access;
    AuditService& m_audit;
    Cache m_cache;
    bool m_loaded = false;
};

} // namespace kovira
