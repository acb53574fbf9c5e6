/*
 * Takes an amount and a reason for cash put into or taken out of the drawer, and records it
 * through the shift context. openFor() picks the direction and must come before submit(), which
 * checks the input, books the movement and emits moved() once the dialog is closed.
 */
#include "app/ui/shifts/cash_movement_dialog.h"

#include "app/ui/widgets/amount_input.h"
#include "app/ui/widgets/form_helpers.h"
#include "app/ui/widgets/shift_context.h"
#include "app/ui/widgets/widgets.h"

#include <QLineEdit>
#include <QPlainTextEdit>

namespace kovira {

CashMovementDialog::CashMovementDialog(OverlayRoot* root,
                                       ShiftContext& shifts,
                                       std::function<QString(const QVariant&)> money)
    : ModalDialog(root, QString(), Size::Small), m_shifts(shifts), m_money(std::move(money))
{
    setObjectName(QStringLiteral("cashDialog"));
    // The same dialog is opened again and again, so closing must not delete it; submit() also
    // still uses it after close().
    setAttribute(Qt::WA_DeleteOnClose, false);
    QWidget* b = body();
    m_error = ui::fieldError(QStringLiteral("dialogError"), b);
    bodyLayout()->addWidget(m_error);
    m_balance = ui::label(QString(), QStringLiteral("cashBalance"), b);
    bodyLayout()->addWidget(m_balance);
    bodyLayout()->addWidget(ui::label(QStringLiteral("Amount *"), QStringLiteral("fieldLabel"), b));
    m_amount = ui::lineEdit(QStringLiteral("0.00"), QStringLiteral("cashAmountField"), b);
    bodyLayout()->addWidget(m_amount);
    auto* problem = ui::fieldError(QStringLiteral("cashAmountProblem"), b);
    bodyLayout()->addWidget(problem);
    m_input = new AmountInput(m_amount, problem, amounts::Rule{true, 0, true});
    bodyLayout()->addWidget(ui::label(QStringLiteral("Reason / Notes *"), QStringLiteral("fieldLabel"), b));
    m_notes = new QPlainTextEdit(b);
    m_notes->setObjectName(QStringLiteral("cashNotesField"));
    m_notes->setFixedHeight(64);
    bodyLayout()->addWidget(m_notes);
    std::tie(m_cancel, m_ok) = addButtons(QString(), QStringLiteral("confirmCash"), "primary");
    // The confirm button follows the amount field alone. Missing notes are reported only on
    // submit().
    connect(m_input, &AmountInput::changed, this, [this] { m_ok->setEnabled(m_input->acceptable()); });
    connect(m_ok, &QPushButton::clicked, this, &CashMovementDialog::submit);
    setFocusProxy(m_amount);
}

// Sets everything that depends on the direction and reads the balance afresh. Amount and notes are
// left alone, so text from a cancelled attempt is still there, even when the direction has
// changed.
void CashMovementDialog::openFor(bool cashIn)
{
    m_in = cashIn;
    setTitle(cashIn ? QStringLiteral("Cash In (Add Float)") : QStringLiteral("Cash Out (Remove Cash)"));
    m_notes->setPlaceholderText(cashIn ? QStringLiteral("e.g. Additional float from safe")
                                       : QStringLiteral("e.g. Petty cash for delivery"));
    m_ok->setText(cashIn ? QStringLiteral("Add Cash") : QStringLiteral("Remove Cash"));
    m_balance->setText(QStringLiteral("Current balance: ") + m_money(m_shifts.currentBalance()));
    ui::setFieldError(m_error, {});
    open();
}

// The checks run in order and stop at the first failure, so one message shows at a time.
void CashMovementDialog::submit()
{
    ui::setFieldError(m_error, {});
    const std::optional<double> value = m_input->reading().value;
    if (!value) {
        ui::setFieldError(m_error, QStringLiteral("Enter a valid amount"));
        return;
    }
    // Only taking cash out is limited. Amounts are compared in cents, and the exact balance may be
    // removed: with 50.00 in the drawer, 50.00 passes and 50.01 is refused.
    if (!m_in && amounts::cents(*value) > amounts::cents(m_shifts.currentBalance())) {
        ui::setFieldError(m_error, QStringLiteral("Amount exceeds current cash balance"));
        return;
    }
    // Trimming is only for this check; the notes are passed on as typed.
    if (m_notes->toPlainText().trimmed().isEmpty()) {
        ui::setFieldError(m_error, QStringLiteral("Notes are required for cash movements"));
        return;
    }
    // On failure the dialog stays open with its input, ready for another try.
    if (!ui::runBusy(m_ok, m_cancel, m_error, QStringLiteral("Processing…"), QStringLiteral("Failed"), [&] {
            if (m_in)
                m_shifts.cashIn(*value, m_notes->toPlainText());
            else
                m_shifts.cashOut(*value, m_notes->toPlainText());
        }))
        return;
    m_amount->clear();
    m_notes->clear();
    close();
    emit moved();
}

} // namespace kovira
