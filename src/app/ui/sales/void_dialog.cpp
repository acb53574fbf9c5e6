/*
 * Asks for a reason and then voids one whole sale on a worker. Picking a radio button or typing
 * under "Other" runs updateState(), which enables the confirm button only while reason() has text.
 * submit() checks again, sets m_busy and starts the write; until the answer arrives m_busy blocks
 * a second submit and closing. Success emits voided() and closes the dialog, while failure leaves
 * it open for another try.
 */
#include "app/ui/sales/void_dialog.h"

#include "app/common/async.h"
#include "app/sales/refund_service.h"
#include "app/ui/widgets/form_helpers.h"
#include "app/ui/widgets/screen_context.h"
#include "app/ui/widgets/shift_context.h"
#include "app/ui/widgets/widgets.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QFrame>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

namespace kovira {

// The sale is copied into m_sale, so the caller's record may go away while the dialog is open. The
// context and the shifts are kept by reference and must outlive it.
VoidDialog::VoidDialog(ScreenContext& context, ShiftContext& shifts, const SaleRecord& sale)
    : ModalDialog(&context.overlays(), QStringLiteral("Void — ") + sale.number(), Size::Small), m_context(context),
      m_shifts(shifts), m_sale(sale)
{
    setObjectName(QStringLiteral("voidDialog"));
    QWidget* b = body();
    auto* warning = new QFrame(b);
    warning->setObjectName(QStringLiteral("voidWarning"));
    auto* wl = new QVBoxLayout(warning);
    wl->addWidget(ui::label(QStringLiteral("Void %1?").arg(sale.number()), QStringLiteral("voidQuestion"), warning));
    auto* text = ui::label(QStringLiteral("This will mark the sale as voided, restore all stock, and reverse the cash "
                                          "drawer entry. The sale record is kept for audit purposes."),
                           QStringLiteral("voidText"), warning);
    text->setWordWrap(true);
    wl->addWidget(text);
    wl->addWidget(ui::label(m_context.moneyFormatter()(sale.total()), QStringLiteral("voidTotal"), warning));
    bodyLayout()->addWidget(warning);

    bodyLayout()->addWidget(ui::label(QStringLiteral("Reason *"), QStringLiteral("fieldLabel"), b));
    auto* group = new QButtonGroup(this);
    // "Other" has to stay last: reason() and the toggle handler find it with m_reasons.last(). A
    // new reason goes before it, which also shifts the number in the object names, so
    // "voidReason_4" would become "voidReason_5".
    const QStringList reasons = {QStringLiteral("Wrong item scanned"), QStringLiteral("Customer changed mind"),
                                 QStringLiteral("Duplicate transaction"), QStringLiteral("Test transaction"),
                                 QStringLiteral("Other")};
    for (int i = 0; i < reasons.size(); ++i) {
        auto* choice = new QRadioButton(reasons.at(i), b);
        choice->setObjectName(QStringLiteral("voidReason_%1").arg(i));
        choice->setSizePolicy(QSizePolicy::Maximum,
                              QSizePolicy::Fixed); // as wide as its words: a click beside them is not a choice
        group->addButton(choice);
        bodyLayout()->addWidget(choice);
        m_reasons << choice;
    }
    m_other = ui::lineEdit(QStringLiteral("Describe the reason…"), QStringLiteral("voidOther"), b);
    m_other->hide();
    bodyLayout()->addWidget(m_other);
    // Moving from one choice to another toggles two buttons, so this runs twice. It therefore
    // ignores its arguments and reads the state of "Other" afresh each time.
    connect(group, &QButtonGroup::buttonToggled, this, [this](QAbstractButton*, bool) {
        const bool other = m_reasons.last()->isChecked();
        m_other->setVisible(other);
        if (other)
            m_other->setFocus();
        updateState();
    });
    connect(m_other, &QLineEdit::textChanged, this, &VoidDialog::updateState);
    connect(m_other, &QLineEdit::returnPressed, this, &VoidDialog::submit);

    std::tie(m_cancel, m_ok) = addButtons(QStringLiteral("Confirm Void"), QStringLiteral("voidConfirm"), "danger");
    connect(m_ok, &QPushButton::clicked, this, &VoidDialog::submit);
    setFocusProxy(m_reasons.first());
    updateState();
}

QString VoidDialog::reason() const
{
    if (m_reasons.last()->isChecked())
        return m_other->text().trimmed();
    // The button's own text is the reason handed to voidSale, so rewording a choice also changes
    // what the service receives.
    for (QRadioButton* r : m_reasons)
        if (r->isChecked())
            return r->text();
    return {};
}

void VoidDialog::updateState()
{
    m_ok->setEnabled(!m_busy && !reason().isEmpty());
}

void VoidDialog::closeEvent(QCloseEvent* event)
{
    if (m_busy)
        event->ignore(); // the void is being written: its answer must be seen
    else
        ModalDialog::closeEvent(event);
}

void VoidDialog::submit()
{
    // Return in the text field calls this directly, even while the confirm button is disabled, so
    // the busy and empty checks are needed here as well.
    if (m_busy)
        return;
    const QString why = reason();
    if (why.isEmpty()) {
        m_context.toast(QStringLiteral("Select or enter a reason"), QStringLiteral("warning"));
        return;
    }
    m_busy = true;
    m_ok->setText(QStringLiteral("Voiding…"));
    m_cancel->setEnabled(false);
    updateState();
    RefundService* service = &m_context.selling().refunds;
    // Ids and shift are read before the worker starts, so it does not touch the dialog. Without an
    // active shift the service gets nullopt.
    const qint64 saleId = m_sale.id();
    const qint64 userId = m_context.user().userId;
    const std::optional<qint64> shift = m_shifts.activeShift() ? std::optional(m_shifts.activeShiftId()) : std::nullopt;
    runAsync(
        this,
        [service, saleId, why, userId, shift] {
            service->voidSale(saleId, why, userId, shift);
            // The value only fills Outcome<bool>; success is judged by outcome.ok().
            return true;
        },
        [this](const Outcome<bool>& outcome) {
            // Must be cleared before close() below, because closeEvent ignores the request while
            // m_busy is set.
            m_busy = false;
            m_ok->setText(QStringLiteral("Confirm Void"));
            m_cancel->setEnabled(true);
            updateState();
            if (!outcome.ok()) {
                m_context.toast(QStringLiteral("Void failed: ") + outcome.error, QStringLiteral("error"));
                return;
            }
            m_context.toast(m_sale.number() + QStringLiteral(" voided"), QStringLiteral("success"));
            m_shifts.refresh(); // the drawer may have paid out
            emit voided();
            close();
        });
}

} // namespace kovira
