#include "app/ui/widgets/scan_listener.h"

#include "app/catalog/scanner_detector.h"
#include "app/ui/widgets/modal_dialog.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWidget>

namespace kovira {

ScanListener::ScanListener(QWidget* owner, ScannerDetector* detector)
    : QObject(owner), m_owner(owner), m_detector(detector)
{
    qApp->installEventFilter(this);
}

ScanListener::~ScanListener()
{
    qApp->removeEventFilter(this);
}

bool ScanListener::eventFilter(QObject* watched, QEvent* event)
{
    // A disabled owner is under the lock screen: typing there is not a scan.
    if (event->type() != QEvent::KeyPress || !m_owner || !m_owner->isVisible() || !m_owner->isEnabled())
        return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    // A key press is seen once, where it is first delivered: the focus widget, else the window.
    QWidget* focus = QApplication::focusWidget();
    if (!widget || widget != (focus ? focus : m_owner->window()))
        return false;
    // Keys typed into a dialog (an amount, a reason) are never a scan for the screen behind it.
    if (widget->window() != m_owner->window() || qobject_cast<QTextEdit*>(widget) ||
        qobject_cast<QPlainTextEdit*>(widget) || ModalDialog::isInsideDialog(widget) ||
        ModalDialog::topIn(m_owner->window()))
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    m_detector->feed(key->key(), key->text(), qint64(key->timestamp()));
    return false;
}

} // namespace kovira
