/*
 * Supplies the avatar colours and turns a sale's stored status into a badge tone and label.
 * Statuses are compared exactly, including case.
 */
#include "app/ui/widgets/tones.h"

namespace kovira::ui {

const QStringList& avatarPalette()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const QStringList colours = {QStringLiteral("#0d9488"), QStringLiteral("#6366f1"), QStringLiteral("#f59e0b"),
                                        QStringLiteral("#ef4444"), QStringLiteral("#8b5cf6"), QStringLiteral("#ec4899"),
                                        QStringLiteral("#10b981"), QStringLiteral("#3b82f6")};
    return colours;
}

QString capitalised(const QString& status)
{
    return status.isEmpty() ? status : status.left(1).toUpper() + status.mid(1);
}

QString saleStatusTone(const QString& status)
{
    if (status == QLatin1String("completed"))
        return QStringLiteral("green");
    if (status == QLatin1String("refunded") || status == QLatin1String("part_refunded"))
        return QStringLiteral("amber");
    if (status == QLatin1String("voided"))
        return QStringLiteral("red");
    // Also reached for an empty status.
    return QStringLiteral("grey");
}

QString saleStatusLabel(const QString& state)
{
    // Spelled out because capitalised() changes only the first letter and would give
    // "Part_refunded".
    if (state == QLatin1String("part_refunded"))
        return QStringLiteral("Part refunded");
    return capitalised(state);
}

} // namespace kovira::ui
