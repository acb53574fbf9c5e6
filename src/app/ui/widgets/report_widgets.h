#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class QDate;
class QDateEdit;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QTableWidget;
class QTableWidgetItem;
class QWidget;

// Pieces the dashboard, the report tabs and the audit log are built from.
namespace kovira::reports::widgets {

// A read-only table with pills (BadgeDelegate), whole-row selection and no row numbers.
QTableWidget* table(QWidget* parent, const QString& objectName, const QStringList& headers, int stretchColumn);
// An item with `text`, pill tone `tone` when not empty, text colour `color` when not empty.
QTableWidgetItem* item(const QString& text, const QString& tone = {}, const QString& color = {});
// A muted centred message (loading, nothing to show); emoji above it when given.
QLabel* notice(QWidget* parent, const QString& objectName, const QString& text = {});
// An emoji above a muted message (objectName `name`), for "nothing to show".
QWidget* emptyState(QWidget* parent, const QString& emoji, const QString& name, const QString& text);
// A filter pill added to `row`; `markActive` lights the one named `activeName`.
QPushButton* pill(QWidget* parent, QHBoxLayout* row, const QString& objectName, const QString& text = {});
void markActive(const QList<QPushButton*>& pills, const QString& activeName);
// A date field (calendar pop-up, shown as YYYY-MM-DD).
QDateEdit* dateField(QWidget* parent, const QString& objectName, const QDate& date);
// A tile in `row`: caption, figure (objectName `name`) and, when given, a line under it.
QLabel* tile(QWidget* parent, QHBoxLayout* row, const QString& caption, const QString& name, QLabel** sub = nullptr);
// A "caption ... value" line appended to `grid`; answers the value label.
QLabel* line(QWidget* parent, QGridLayout* grid, const QString& caption, const QString& name, bool highlighted = false);
// Sets a label's "tone" (success, warning, danger, info or none) and restyles it.
void setTone(QLabel* label, const QString& tone);

// The colours of the report texts.
inline const QString kSuccess = QStringLiteral("#16a34a");
inline const QString kWarning = QStringLiteral("#d97706");
inline const QString kDanger = QStringLiteral("#dc2626");
inline const QString kInfo = QStringLiteral("#2563eb");
QString colourOf(const QString& tone);

} // namespace kovira::reports::widgets
