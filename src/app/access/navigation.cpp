/*
 * Holds the navigation items and turns a path into the screen a user lands on. resolve takes the
 * first segment, looks it up among the items and asks the caller's check about that item's
 * permission: "/users/7" becomes "users", asks for "users:view", and gives "users" or falls back
 * to "pos".
 */
#include "app/access/navigation.h"

namespace kovira::navigation {

// Built once and kept for the life of the program, so the pointers that find returns stay valid.
const QList<NavItem>& items()
{
    static const QList<NavItem> list = {
        {"pos", "Point of Sale", "main", "pos:use", "🛒"},
        {"dashboard", "Dashboard", "main", "reports:view", "📊"},
        {"products", "Products", "catalog", "products:view", "📦"},
        {"categories", "Categories", "catalog", "categories:view", "🏷️"},
        {"inventory", "Inventory", "catalog", "inventory:view", "📋"},
        {"customers", "Customers", "catalog", "customers:view", "👥"},
        {"sales", "Sales History", "reports", "sales:view_all", "🧾"},
        {"expenses", "Expenses", "reports", "expenses:view", "💸"},
        {"shifts", "Shifts", "reports", "shifts:view", "⏱️"},
        {"auditlog", "Audit Log", "reports", "reports:view", "🛡️"},
        {"backup", "Backup & Restore", "system", "settings:manage", "💾"},
        {"reports", "Reports", "system", "reports:view", "📈"},
        {"users", "User Management", "system", "users:view", "👤"},
        {"permissions", "Permissions", "system", "settings:manage", "🔐"},
        {"settings", "Settings", "system", "settings:view", "⚙️"},
    };
    return list;
}

const NavItem* find(const QString& segment)
{
    for (const NavItem& item : items())
        if (segment == QLatin1String(item.href))
            return &item;
    return nullptr;
}

QString sectionHeading(const QString& section)
{
    if (section == QLatin1String("main"))
        return QStringLiteral("POS");
    if (section == QLatin1String("catalog"))
        return QStringLiteral("Catalog");
    if (section == QLatin1String("reports"))
        return QStringLiteral("Reports");
    if (section == QLatin1String("system"))
        return QStringLiteral("System");
    // An unknown section is shown under its own name.
    return section;
}

QString segmentOf(const QString& path)
{
    const QStringList parts = path.split(u'/', Qt::SkipEmptyParts);
    return parts.isEmpty() ? QStringLiteral("pos") : parts.first();
}

QString resolve(const QString& path, const std::function<bool(const QString&)>& allowed)
{
    const QString segment = segmentOf(path);
    const NavItem* item = find(segment);
    // Unknown segments and "pos" itself end here without calling allowed. Since "pos" is also
    // where refusals go, it must not depend on the check, or there would be nowhere left to land.
    if (!item || segment == QLatin1String("pos"))
        return QStringLiteral("pos");
    return allowed(QString::fromLatin1(item->permission)) ? segment : QStringLiteral("pos");
}

} // namespace kovira::navigation
