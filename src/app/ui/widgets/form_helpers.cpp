/*
 * Builds the small parts of a form and runs its action with the buttons locked. An error label
 * starts hidden and shows only while it has text, which setFieldError() keeps true and runBusy()
 * relies on to report a failure.
 */
#include "app/ui/widgets/form_helpers.h"

#include "app/ui/widgets/widgets.h"
#include "host/error.h"

#include <QLineEdit>

namespace kovira::ui {

QLabel* fieldError(const QString& objectName, QWidget* parent)
{
    auto* l = label(QString(), objectName, parent);
    l->setProperty("fieldError", true);
    l->hide();
    return l;
}

void setFieldError(QLabel* l, const QString& text)
{
    l->setText(text);
    l->setVisible(!text.isEmpty());
}

QLineEdit* lineEdit(const QString& placeholder, const QString& objectName, QWidget* parent)
{
    auto* e = new QLineEdit(parent);
    e->setPlaceholderText(placeholder);
    e->setObjectName(objectName);
    return e;
}

// The operation runs on the calling thread, and this returns after it ends. It must not delete the
// buttons or the error label, which are used again afterwards.
bool runBusy(QPushButton* ok,
             QPushButton* cancel,
             QLabel* error,
             const QString& busyText,
             const QString& fallback,
             const std::function<void()>& operation)
{
    const QString caption = ok->text();
    ok->setEnabled(false);
    cancel->setEnabled(false);
    ok->setText(busyText);
    bool done = true;
    try {
        operation();
    } catch (const Error& e) {
        setFieldError(error, e.message().isEmpty() ? fallback : e.message());
        done = false;
    }
    ok->setEnabled(true);
    cancel->setEnabled(true);
    ok->setText(caption);
    return done;
}

} // namespace kovira::ui
