#pragma once

#include <QList>
#include <QString>

#include <functional>

namespace kovira {

struct NavItem
{
    const char* href; // the route segment
    const char* label;
    const char* section;
    const char* permission;
    const char* icon;
};

namespace navigation {

// The fifteen items, in display order.
const QList<NavItem>& items();
const NavItem* find(const QString& segment);
QString sectionHeading(const QString& section);

// The first segment of a path ("/users/7" -> "users"); "pos" when there is none.
QString segmentOf(const QString& path);

// Where a path lands for a user: the route itself when it exists and the check passes,
// else "pos" (the guard's redirect). "pos" itself never redirects.
QString resolve(const QString& path, const std::function<bool(const QString& permission)>& allowed);

} // namespace navigation
} // namespace kovira
