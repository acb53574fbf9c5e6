#pragma once

#include <QString>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

// Field pieces the dialogs build the same way.
namespace kovira::ui {

// A hidden red message under a field.
QLabel* fieldError(const QString& objectName, QWidget* parent);
// Shows the text, or hides the label when it is empty.
void setFieldError(QLabel* label, const QString& text);
QLineEdit* lineEdit(const QString& placeholder, const QString& objectName, QWidget* parent);

// Runs one operation with the dialog's buttons disabled and `busyText` on the action; a failure
// puts the error's message (or `fallback`) in the error line and enables them again.
bool runBusy(QPushButton* ok,
             QPushButton* cancel,
             QLabel* error,
             const QString& busyText,
             const QString& fallback,
             const std::function<void()>& operation);

} // namespace kovira::ui
