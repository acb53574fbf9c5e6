/*
 * Supplies what a category tile needs: an icon and a colour with fallbacks for empty fields, and a
 * fixed-size label that takes both.
 */
#include "app/ui/catalog/category_look.h"

#include "app/ui/widgets/widgets.h"

namespace kovira::categorylook {

QString iconOf(const Category& c)
{
    return c.icon.isEmpty() ? QStringLiteral("📦") : c.icon;
}

QString colourOf(const Category& c)
{
    return c.color.isEmpty() ? QStringLiteral("#6366f1") : c.color;
}

void tintTile(QLabel* tile, const QString& colour)
{
    const QColor tint(colour);
    // Replaces the whole style sheet, so a tile can be tinted again; #6366f1 gives
    // rgba(99,102,241,0.16).
    tile->setStyleSheet(QStringLiteral("background: rgba(%1,%2,%3,0.16); border-radius: 10px; font-size: 24px;")
                            .arg(tint.red())
                            .arg(tint.green())
                            .arg(tint.blue()));
}

QLabel* iconTile(const QString& icon, const QString& colour, QWidget* parent)
{
    auto* tile = ui::label(icon, QStringLiteral("categoryTile"), parent);
    tile->setAlignment(Qt::AlignCenter);
    tile->setFixedSize(48, 48);
    tintTile(tile, colour);
    return tile;
}

} // namespace kovira::categorylook
