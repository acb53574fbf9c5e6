/*
 * Takes the opening cash and notes for a new shift and passes them to ShiftContext::openShift.
 * Edits reach the confirm button through AmountInput, while submit reads the amount again, runs
 * the call and announces success with opened(). The same object serves every opening, so the
 * fields are emptied only on success.
 */
#include "app/ui/shifts/open_shift_dialog.h"

#include "app/ui/widgets/amount_input.h"
#include "app/ui/widgets/form_helpers.h"
#include "app/ui/widgets/shift_context.h"
#include "app/ui/widgets/widgets.h"

#include <QLineEdit>
#include <QPlainTextEdit>

namespace kovira {

OpenShiftDialog::OpenShiftDialog(OverlayRoot* root, ShiftContext& shifts)
    : ModalDialog(root, QStringLiteral("Open New Shift"), Size::Small), m_shifts(shifts)
{
    setObjectName(QStringLiteral("openShiftDialog"));
    // The screen reuses this object, so closing it must not delete it.
    setAttribute(Qt::WA_DeleteOnClose, false);
    QWidget* b = body();
    m_error = ui::fieldError(QStringLiteral("dialogError"), b);
    bodyLayout()->addWidget(m_error);
    bodyLayout()->addWidget(ui::label(QStringLiteral("Opening Cash (Float) *"), QStringLiteral("fieldLabel"), b));
    m_amount = ui::lineEdit(QStringLiteral("0.00"), QStringLiteral("openingCashField"), b);
    bodyLayout()->addWidget(m_amount);
    auto* problem = ui::fieldError(QStringLiteral("openingCashProblem"), b);
    bodyLayout()->addWidget(problem);
    m_input = new AmountInput(m_amount, problem, amounts::Rule{});
    // The lambda reads m_ok when it fires, not when it is connected, so the input must not signal
    // before addButtons below has set that pointer.
    connect(m_input, &AmountInput::changed, this, [this] { m_ok->setEnabled(m_input->acceptable()); });
    bodyLayout()->addWidget(
        ui::label(QStringLiteral("Amount of cash physically in the drawer when starting this shift."),
                  QStringLiteral("fieldHint"), b));
    bodyLayout()->addWidget(ui::label(QStringLiteral("Notes (optional)"), QStringLiteral("fieldLabel"), b));
    m_notes = new QPlainTextEdit(b);
    m_notes->setObjectName(QStringLiteral("openingNotesField"));
    m_notes->setPlaceholderText(QStringLiteral("e.g. Morning shift, received float from manager"));
    m_notes->setFixedHeight(64);
    bodyLayout()->addWidget(m_notes);
    std::tie(m_cancel, m_ok) = addButtons(QStringLiteral("Open Shift"), QStringLiteral("confirmOpenShift"), "primary");
    connect(m_ok, &QPushButton::clicked, this, &OpenShiftDialog::submit);
    setFocusProxy(m_amount);
}

void OpenShiftDialog::submit()
{
    ui::setFieldError(m_error, {});
    const amounts::Reading amount = m_input->reading();
    // The button's state changes only when the input signals, so the amount is checked here again
    // rather than taken as good because the click arrived.
    if (!amount.ok()) {
        ui::setFieldError(m_error, QStringLiteral("Enter a valid opening cash amount"));
        return;
    }
    // On failure the method stops here, and both the amount and the notes stay in place for
    // another try.
    if (!ui::runBusy(m_ok, m_cancel, m_error, QStringLiteral("Opening…"), QStringLiteral("Failed to open shift"),
                     [&] { m_shifts.openShift(*amount.value, m_notes->toPlainText()); }))
        return;
    m_amount->clear();
    m_notes->clear();
    close();
    // Comes last, so whoever listens finds the shift already stored and the dialog closed.
    emit opened();
}

} // namespace kovira
