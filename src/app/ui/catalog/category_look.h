#pragma once

#include "app/catalog/catalog_types.h"

class QLabel;
class QWidget;

// How a category is drawn on its card and in the editor's preview.
namespace kovira::categorylook {

QString iconOf(const Category& c);
QString colourOf(const Category& c);
// The icon on a pale tile of the category's colour.
QLabel* iconTile(const QString& icon, const QString& colour, QWidget* parent);
void tintTile(QLabel* tile, const QString& colour);

} // namespace kovira::categorylook
