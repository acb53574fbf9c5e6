#pragma once

#include <QLabel>
#include <QPushButton>
#include <QString>

class QFrame;
class QHeaderView;
class QHBoxLayout;
class QLayout;
class QVBoxLayout;

// Small builders shared by the screens, so every label and button is made the same way.
namespace kovira::ui {

QLabel* label(const QString& text, const QString& objectName = {}, QWidget* parent = nullptr);
QPushButton* button(const QString& text, const QString& objectName, QWidget* parent = nullptr);
// A round avatar with initials on a colour ("" -> brand teal).
QLabel* avatar(const QString& initials, const QString& color, int size, QWidget* parent = nullptr);
void setAvatar(QLabel* avatar, const QString& initials, const QString& color);
// The font scaled by `factor`, whether it is sized in points or (from a style sheet) in pixels.
QFont scaledFont(QFont font, double factor);
// Re-applies the style sheet after a dynamic property changed.
void repolish(QWidget* w);
// A white card ("card") in `parent` with a column layout of its own, answered in `layout`.
QFrame* card(QWidget* parent, QVBoxLayout** layout);
// A figure card added to `row`: a grey caption, the figure (objectName `name`, property
// "figure"; colour it with the "tone" property) and a line under it. Answers the figure; the
// caption and the line under it in `captionOut` / `subOut` when asked.
QLabel* figureCard(QWidget* parent,
                   QHBoxLayout* row,
                   const QString& caption,
                   const QString& name,
                   QLabel** captionOut = nullptr,
                   const QString& sub = {},
                   QLabel** subOut = nullptr);
// A fixed-width white card centred in `page`; answers the card's own layout.
QVBoxLayout* centredCard(QWidget* page, int width, const QString& objectName = QStringLiteral("authCard"));
// Empties a layout; its widgets are hidden at once and deleted later.
void clearLayout(QLayout* layout);
// A round, checkable colour button (`size` across) for the colour pickers.
QPushButton* colourSwatch(const QString& colour, const QString& objectName, int size, QWidget* parent);
// A horizontal "or" divider.
QWidget* orDivider(QWidget* parent = nullptr);
// Columns as wide as their text, measured on the rows in view and a few dozen more rather than
// a thousand on every refill (a long table's refill stalled the window).
void fitColumnsToText(QHeaderView* header);

inline const QString kBrandColor = QStringLiteral("#0d9488");

} // namespace kovira::ui
