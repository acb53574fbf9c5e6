/*
 * Defines the permissions a role can be granted and keeps the grants of the editable roles. The
 * catalogue is the reference: checks and saves look a key up there to learn whether it exists and
 * whether it is the owner's alone. PermissionService answers from a cache in memory that loadCache
 * fills from role_permissions, so loadCache has to run before roles other than owner get a yes.
 * saveGrants validates, writes and audits a batch and then reloads that cache.
 */
#include "app/access/permissions.h"

#include "app/audit/audit_service.h"
#include "host/error.h"

namespace kovira {

namespace permissions {

// Built once and kept, so find can hand out pointers into it. "inventory:adjust" is deliberately
// handled elsewhere: the checks split it into its two halves, and saveGrants refuses it as unknown
// because it has no entry here.
const QList<PermissionInfo>& catalogue()
{
    static const QList<PermissionInfo> list = {
        {"pos:use", "Use POS", "Access the Point of Sale screen to make sales", false, false},
        {"sales:view_all", "View all sales", "See the full sales history, not just own sales", false, false},
        {"sales:refund", "Process refunds & voids", "Refund items or void entire sales", true, false},
        {"discounts:apply", "Apply discounts", "Add discounts to cart items and totals", false, false},
        {"discounts:override", "Override discount limits", "Apply discounts beyond the configured maximum", true,
         false},
        {"inventory:view", "View inventory", "See stock levels and inventory page", false, false},
        {"inventory:add_stock", "Add stock", "Increase stock quantities (receive deliveries)", false, false},
        {"inventory:reduce_stock", "Reduce stock manually",
         "Decrease stock quantities manually (write-offs, corrections)", true, false},
        {"products:view", "View products", "Browse product catalogue", false, false},
        {"products:manage", "Manage products", "Add, edit, and delete products & prices", true, false},
        {"categories:view", "View categories", "See product categories", false, false},
        {"categories:manage", "Manage categories", "Create, edit, and remove categories", false, false},
        {"customers:view", "View customers", "Browse customer records", false, false},
        {"customers:manage", "Manage customers", "Add and edit customer profiles", false, false},
        {"reports:view", "View reports & dashboard", "Access the dashboard and analytics", false, false},
        {"reports:view_costs", "See costs & profit", "See cost prices, gross profit and export the catalogue", true,
         false},
        {"expenses:view", "View expenses", "See recorded expenses", false, false},
        {"expenses:manage", "Record expenses", "Add and edit business expenses", false, false},
        {"shifts:view", "View shifts", "See shift information and status", false, false},
        {"shifts:manage", "Manage shifts", "Open, close shifts and record cash movements", true, false},
        {"settings:view", "View settings", "See system settings (read-only)", false, false},
        {"settings:manage", "Change settings", "Edit system settings", true, true},
        {"users:view", "View users", "See user accounts", false, false},
        {"users:manage", "Manage users", "Create, edit, and deactivate user accounts", true, true},
    };
    return list;
}

// Matches the exact key, case included, and returns null for an unknown one, which callers have to
// test for.
const PermissionInfo* find(const QString& key)
{
    for (const PermissionInfo& p : catalogue())
        if (key == QLatin1String(p.key))
            return &p;
    return nullptr;
}

// Each catalogue key stands in exactly one group. The groups are written out by hand, so a key
// added to the catalogue does not appear here until it is added here as well.
const QList<PermissionGroup>& editorGroups()
{
    static const QList<PermissionGroup> groups = {
        {"Point of Sale", {"pos:use"}},
        {"Sales", {"sales:view_all", "sales:refund"}},
        {"Discounts", {"discounts:apply", "discounts:override"}},
        {"Inventory", {"inventory:view", "inventory:add_stock", "inventory:reduce_stock"}},
        {"Products", {"products:view", "products:manage"}},
        {"Categories", {"categories:view", "categories:manage"}},
        {"Customers", {"customers:view", "customers:manage"}},
        {"Reports", {"reports:view", "reports:view_costs"}},
        {"Expenses", {"expenses:view", "expenses:manage"}},
        {"Shifts", {"shifts:view", "shifts:manage"}},
        {"Settings", {"settings:view", "settings:manage"}},
        {"Users", {"users:view", "users:manage"}},
    };
    return groups;
}

// A template names only some permissions: "Strict Cashier" has entries for three keys and says
// nothing of the rest. The keys are plain text, so one renamed in the catalogue has to be renamed
// here too, or saveGrants would refuse it.
const QList<PermissionTemplate>& templates()
{
    static const QList<PermissionTemplate> list = {
        {"Stock-Only Manager",
         "Manager can add stock but not reduce it or edit products",
         "manager",
         {{"inventory:add_stock", true}, {"inventory:reduce_stock", false}, {"products:manage", false}}},
        {"Strict Cashier",
         "Cashier can only use POS — no discounts, no expenses, no inventory",
         "cashier",
         {{"discounts:apply", false}, {"expenses:manage", false}, {"inventory:view", false}}},
        {"Wholesale Cashier",
         "Cashier can apply discounts and select price tiers for wholesale",
         "cashier",
         {{"discounts:apply", true}, {"discounts:override", false}}},
    };
    return list;
}

} // namespace permissions

PermissionService::PermissionService(ConnectionAccessor& connection, Access& access, AuditService& audit)
    : m_connection(connection), m_access(access), m_audit(audit)
{
}

// Takes a role, not a user, so it cannot tell whether an account is still active; Access::can
// reads that from the database. The two follow the same order of rules (owner, the inventory pair,
// owner-only, grant), and a change to one has to be made in the other for their answers to agree.
bool PermissionService::hasPermission(const QString& role, const QString& permission) const
{
    if (role == QLatin1String("owner"))
        return true;
    if (permission == QLatin1String("inventory:adjust"))
        return hasPermission(role, QStringLiteral("inventory:add_stock")) ||
               hasPermission(role, QStringLiteral("inventory:reduce_stock"));
    if (const PermissionInfo* info = permissions::find(permission); info && info->ownerOnly)
        return false;
    // Until the grants are loaded the answer is no, so an unread table does not open anything.
    if (!m_loaded)
        return false;
    const auto it = m_cache.constFind(role);
    // A role outside the cache is refused like one without the grant.
    return it != m_cache.cend() && it->contains(permission);
}

PermissionService::Cache PermissionService::loadCache()
{
    const SqlRows rows = m_connection.get().select(
        QStringLiteral("SELECT role, permission, granted FROM role_permissions ORDER BY role, permission"));
    Cache cache;
    // Each editable role starts with an empty set. That keeps a role without rows in the result,
    // and it makes the lookup below drop rows of other roles.
    for (const QString& role : permissions::kEditableRoles)
        cache.insert(role, {});
    for (const SqlRow& r : rows) {
        auto it = cache.find(r.text(u"role"));
        // A row with granted 0 is left out, so a withdrawn grant and one that was never made look
        // the same in the cache.
        if (it != cache.end() && r.value(u"granted").toDouble() != 0)
            it->insert(r.text(u"permission"));
    }
    // Replaced only once all rows are read: if the select throws, the previous cache stays whole.
    m_cache = cache;
    m_loaded = true;
    return cache;
}

void PermissionService::saveGrants(qint64 actorId, const QList<Grant>& grants)
{
    // The whole list is checked before the database is touched, so one bad entry refuses the batch
    // and none of it is written.
    for (const Grant& g : grants) {
        if (!permissions::kEditableRoles.contains(g.role))
            throw Error(QStringLiteral("The grants of %1 cannot be changed").arg(g.role), ErrorKind::Validation);
        const PermissionInfo* info = permissions::find(g.permission);
        if (!info)
            throw Error(QStringLiteral("Unknown permission: ") + g.permission, ErrorKind::Validation);
        // Only granting is refused. An entry that sets an owner-only permission to false passes,
        // as it gives nothing away.
        if (info->ownerOnly && g.granted)
            throw Error(QStringLiteral("\"%1\" is for the owner only").arg(QString::fromUtf8(info->label)),
                        ErrorKind::Permission);
    }
    const Database db = m_connection.get();
    db.transaction([&] {
        // Looks at the actor's role itself, not at a grant, and does so inside the transaction and
        // before its first write. An owner whose account is inactive is refused as well.
        const auto actor = db.selectOne(QStringLiteral("SELECT role, is_active FROM users WHERE id = $1"), {actorId});
        if (!actor || actor->integer(u"is_active") != 1 || actor->text(u"role") != QLatin1String("owner"))
            throw Error(QStringLiteral("Only the owner can change role permissions"), ErrorKind::Permission);
        for (const Grant& g : grants) {
            // Inserts the pair or overwrites its row, so saving the same grants twice is harmless;
            // if a list names a pair twice, the later entry wins.
            db.execute(QStringLiteral("INSERT INTO role_permissions (role, permission, granted, updated_at) "
                                      "VALUES ($1, $2, $3, CURRENT_TIMESTAMP) ON CONFLICT(role, permission) "
                                      "DO UPDATE SET granted = excluded.granted, updated_at = CURRENT_TIMESTAMP"),
                       {g.role, g.permission, g.granted ? 1 : 0});
        }
        // Gets the transaction's own db, so the entry is written along with the grants it
        // describes.
        m_audit.logWithin(db, AuditEntry{actorId, QStringLiteral("permission:role_permissions_updated"),
                                         QStringLiteral("role_permissions"), std::nullopt,
                                         QStringLiteral("Owner updated role permissions")});
    });
    // Cleared before the reload: if loadCache throws, hasPermission refuses everyone but the owner
    // until a later load succeeds, and does not go on answering from the old grants.
    m_loaded = false;
    loadCache();
}

} // namespace kovira
