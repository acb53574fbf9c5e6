#include "app/ui/sales/pos_keys.h"

#include "app/catalog/scanner_detector.h"
#include "app/sales/pos_controller.h"
#include "app/ui/sales/pos_screen.h"
#include "app/ui/widgets/modal_dialog.h"
#include "host/clock.h"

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
    // Another dialog over the till (a question, a completed sale) answers its own keys.
    if (ModalDialog* top = ModalDialog::topIn(m_screen.window()); top && !m_screen.ownsDialog(top))
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    const qint64 previous = m_lastTyped;
    const bool ends = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter; // a code's last key
    if ((key->text().size() == 1 && key->text().at(0).isPrint()) || ends) {
        m_lastTyped = clock().elapsedMs();
        // A key right behind a held character: that character belonged to a code.
        if (m_held && m_lastTyped - previous <= ScannerDetector::kMaxGapMs) {
            m_held = 0;
            ++m_holdGeneration;
        }
    }
    return handle(key, previous);
}

bool PosKeys::handle(QKeyEvent* key, qint64 previousTyped)
{
    const bool paying = m_screen.isPaying();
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
    case Qt::Key_Plus:
    case Qt::Key_Equal:
    case Qt::Key_Minus:
    case Qt::Key_Slash: {
        // Inside a burst already: a character of the code, not a shortcut.
        if (previousTyped >= 0 && m_lastTyped - previousTyped <= ScannerDetector::kMaxGapMs)
            return true;
        m_held = key->key();
        clock().after(int(ScannerDetector::kMaxGapMs) + 1, this, [this, generation = ++m_holdGeneration] {
            if (generation != m_holdGeneration || !m_held)
                return;
            const int held = std::exchange(m_held, 0);
            act(held);
        });
        return true;
    }
    default:
        act(key->key());
        return key->key() == Qt::Key_Up || key->key() == Qt::Key_Down || key->key() == Qt::Key_Delete;
    }
}

void PosKeys::act(int key)
{
    // The till may have been left or locked while the key was held.
    if (!m_screen.isTillShowing() || !m_screen.isEnabled() || m_screen.isPaying() || m_screen.hasDialogOpen())
        return;
    PosController& sale = m_screen.controller();
    switch (key) {
    case Qt::Key_Up:
        sale.selectPrevious();
        return;
    case Qt::Key_Down:
        sale.selectNext();
        return;
    case Qt::Key_Plus:
    case Qt::Key_Equal:
        if (sale.selectedLine() >= 0)
            sale.increase(sale.selectedLine());
        return;
    case Qt::Key_Minus:
        if (sale.selectedLine() >= 0)
            sale.decrease(sale.selectedLine());
        return;
    case Qt::Key_Delete:
        if (sale.selectedLine() >= 0) {
            sale.remove(sale.selectedLine());
            m_screen.focusSearch();
        }
        return;
    case Qt::Key_Slash:
        m_screen.searchBox()->setFocus();
        return;
    default:
        return;
    }
}

} // namespace kovira
