#include "app/ui/sales/pos_keys.h"

#include "app/sales/pos_controller.h"
#include "app/ui/sales/pos_screen.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace kovira {

namespace {

bool isField(QWidget* w)
{
    return qobject_cast<QLineEdit*>(w) || qobject_cast<QComboBox*>(w) || qobject_cast<QAbstractSpinBox*>(w) ||
           qobject_cast<QTextEdit*>(w) || qobject_cast<QPlainTextEdit*>(w);
}

} // namespace

PosKeys::PosKeys(PosScreen& screen) : QObject(&screen), m_screen(screen)
{
    qApp->installEventFilter(this);
}

PosKeys::~PosKeys()
{
    qApp->removeEventFilter(this);
}

bool PosKeys::eventFilter(QObject* watched, QEvent* event)
{
    // Disabled while the till is locked: keys on the lock screen never reach the sale beneath.
    if (event->type() != QEvent::KeyPress || !m_screen.isTillShowing() || !m_screen.isEnabled())
        return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    QWidget* focus = QApplication::focusWidget();
    if (!widget || widget != (focus ? focus : m_screen.window()) || widget->window() != m_screen.window())
        return false;
    return handle(static_cast<QKeyEvent*>(event));
}

bool PosKeys::handle(QKeyEvent* key)
{
    const bool paying = m_screen.isPaying();
    PosController& sale = m_screen.controller();
    switch (key->key()) {
    case Qt::Key_F1:
        if (!paying)
            m_screen.toggleHelp();
        return true;
    case Qt::Key_F2:
        m_screen.openPayment();
        return true;
    case Qt::Key_F3:
        if (!paying) // never empty the cart under an open payment
            m_screen.park();
        return true;
    case Qt::Key_F4:
        if (!paying)
            m_screen.toggleParked();
        return true;
    case Qt::Key_Escape:
        m_screen.escape();
        return true;
    default:
        break;
    }
    if (isField(QApplication::focusWidget()) || paying || m_screen.hasDialogOpen())
        return false;
    switch (key->key()) {
    case Qt::Key_Up:
        sale.selectPrevious();
        return true;
    case Qt::Key_Down:
        sale.selectNext();
        return true;
    case Qt::Key_Plus:
    case Qt::Key_Equal:
        if (sale.selectedLine() >= 0)
            sale.increase(sale.selectedLine());
        return true;
    case Qt::Key_Minus:
        if (sale.selectedLine() >= 0)
            sale.decrease(sale.selectedLine());
        return true;
    case Qt::Key_Delete:
        if (sale.selectedLine() >= 0) {
            sale.remove(sale.selectedLine());
            m_screen.focusSearch();
        }
        return true;
    case Qt::Key_Slash:
        m_screen.searchBox()->setFocus();
        return true;
    default:
        return false;
    }
}

} // namespace kovira
