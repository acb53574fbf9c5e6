/*
 * Runs the closing count of a shift: it shows what the drawer should hold, takes the counted cash
 * and hands both count and notes to ShiftContext::closeShift. The widgets are built once and
 * refilled by openForActiveShift, which must run before each showing because it sets the expected
 * figure and the mode. Every change of the count goes through updateVariance, which also decides
 * whether the confirm button is enabled. In blind mode submit takes two clicks: the first reveals
 * the expected cash and locks the count, the second closes the shift.
 */
#include "app/ui/shifts/close_shift_dialog.h"

#include "app/common/amounts.h"
#include "app/ui/shifts/shift_text.h"
#include "app/ui/widgets/amount_input.h"
#include "app/ui/widgets/form_helpers.h"
#include "app/ui/widgets/shift_context.h"
#include "app/ui/widgets/widgets.h"

#include <QGridLayout>
#include <QLineEdit>
#include <QPlainTextEdit>

namespace kovira {

CloseShiftDialog::CloseShiftDialog(OverlayRoot* root,
                                   ShiftContext& shifts,
                                   std::function<QString(const QVariant&)> money)
    : ModalDialog(root, QStringLiteral("Close Shift"), Size::Small), m_shifts(shifts), m_money(std::move(money))
{
    setObjectName(QStringLiteral("closeShiftDialog"));
    // Closing must only hide the dialog, because the screen keeps the pointer and opens the same
    // object again.
    setAttribute(Qt::WA_DeleteOnClose, false);
    QWidget* b = body();
    m_error = ui::fieldError(QStringLiteral("dialogError"), b);
    bodyLayout()->addWidget(m_error);
    auto* summary = new QGridLayout;
    const QStringList captions = {QStringLiteral("Shift"), QStringLiteral("Opened"), QStringLiteral("Duration"),
                                  QStringLiteral("Expected cash")};
    for (int i = 0; i < captions.size(); ++i) {
        summary->addWidget(ui::label(captions.at(i), QStringLiteral("summaryCaption"), b), i, 0);
        // The labels are kept in caption order. openForActiveShift fills them by position, and
        // submit rewrites index 3, the expected cash, when a blind count is confirmed.
        m_summary << ui::label(QString(), QStringLiteral("summaryValue"), b);
        summary->addWidget(m_summary.last(), i, 1);
    }
    bodyLayout()->addLayout(summary);
    bodyLayout()->addWidget(ui::label(QStringLiteral("Actual Cash Count *"), QStringLiteral("fieldLabel"), b));
    m_count = ui::lineEdit(QString(), QStringLiteral("countedCashField"), b);
    bodyLayout()->addWidget(m_count);
    auto* problem = ui::fieldError(QStringLiteral("countedCashProblem"), b);
    bodyLayout()->addWidget(problem);
    // An empty count counts as 0; anything typed must be a number of 0 or more.
    m_input = new AmountInput(m_count, problem, amounts::Rule{false, 0});
    m_varianceCaption = ui::label(QStringLiteral("Variance"), QStringLiteral("fieldLabel"), b);
    bodyLayout()->addWidget(m_varianceCaption);
    m_variance = ui::label(QString(), QStringLiteral("varianceValue"), b);
    m_word = ui::label(QString(), QStringLiteral("varianceWord"), b);
    bodyLayout()->addWidget(m_variance);
    bodyLayout()->addWidget(m_word);
    bodyLayout()->addWidget(ui::label(QStringLiteral("Closing Notes (optional)"), QStringLiteral("fieldLabel"), b));
    m_notes = new QPlainTextEdit(b);
    m_notes->setObjectName(QStringLiteral("closingNotesField"));
    m_notes->setPlaceholderText(QStringLiteral("Any discrepancies or handover notes…"));
    m_notes->setFixedHeight(64);
    bodyLayout()->addWidget(m_notes);
    std::tie(m_cancel, m_ok) = addButtons(QStringLiteral("Close Shift"), QStringLiteral("confirmCloseShift"), "danger");
    // Connected after addButtons because updateVariance uses m_ok as well as the variance labels,
    // and all of them must exist by then.
    connect(m_input, &AmountInput::changed, this, &CloseShiftDialog::updateVariance);
    connect(m_ok, &QPushButton::clicked, this, &CloseShiftDialog::submit);
    setFocusProxy(m_count);
}

void CloseShiftDialog::openForActiveShift(bool blind)
{
    const auto& shift = m_shifts.activeShift();
    if (!shift)
        return;
    // The drawer as its ledger stands now (a refund or an expense may have moved it since the
    // screen last looked): the very figure the close will store.
    m_shifts.refresh();
    // The refresh may find that no shift is open any more, so the check is repeated before the
    // balance is taken.
    if (!m_shifts.activeShift())
        return;
    // Read once per opening. The prefilled count, the variance and the blind reveal all use this
    // copy, so they agree with each other while the dialog is up.
    m_expected = m_shifts.currentBalance();
    m_blind = blind;
    m_revealed = !blind;
    const QStringList values = {shift->shift_number, shifttext::localTime(shift->opened_at),
                                shifttext::duration(shifttext::minutesOpen(*shift)),
                                blind ? QStringLiteral("Shown once the count is confirmed") : m_money(m_expected)};
    for (int i = 0; i < values.size(); ++i)
        m_summary.at(i)->setText(values.at(i));
    ui::setFieldError(m_error, {});
    // Blind, the count starts empty: a figure to accept would tell the expected cash.
    m_count->setReadOnly(false);
    // Outside blind mode the expected cash is the starting count, so 1234.5 appears as "1234.50"
    // and the variance begins at zero.
    m_count->setText(blind ? QString() : QString::number(m_expected, 'f', 2));
    m_ok->setText(blind ? QStringLiteral("Confirm Count") : QStringLiteral("Close Shift"));
    // Called directly because QLineEdit signals only a text that differs: reopening with the same
    // figure would otherwise leave the labels and the button as the last mode set them.
    updateVariance();
    open();
}

void CloseShiftDialog::updateVariance()
{
    const amounts::Reading count = m_input->reading();
    m_varianceCaption->setVisible(m_revealed);
    m_variance->setVisible(m_revealed);
    m_word->setVisible(m_revealed);
    // While the figures are hidden an empty field keeps the button off, although the amount rule
    // would accept it as 0; a blind count of zero has to be typed.
    if (!m_revealed) {
        m_ok->setEnabled(count.ok() && !m_count->text().trimmed().isEmpty());
        return;
    }
    m_ok->setEnabled(count.ok());
    // The subtraction is done in cents so that binary fractions leave no stray remainder. A count
    // of 950.50 against 1000.00 gives 95050 − 100000 = −4950 cents, which is −49.50, a shortage.
    const double v = amounts::fromCents(amounts::cents(count.value.value_or(0)) - amounts::cents(m_expected));
    m_variance->setText(count.ok() ? shifttext::signedVariance(v, m_money) : QStringLiteral("—"));
    m_variance->setProperty("tone", count.ok() ? shifttext::varianceTone(v) : QString());
    ui::repolish(m_variance);
    m_word->setText(count.ok() ? shifttext::varianceWord(v) : QString());
}

void CloseShiftDialog::submit()
{
    ui::setFieldError(m_error, {});
    const amounts::Reading count = m_input->reading();
    if (!count.ok())
        return; // a count that is not a number never closes a shift
    // First click in blind mode: nothing is stored, the dialog only moves on to its revealed state
    // and waits for a second click.
    if (!m_revealed) {
        if (m_count->text().trimmed().isEmpty())
            return;
        // The count stands as typed; only now the drawer's figure and the difference show.
        m_revealed = true;
        m_count->setReadOnly(true);
        m_summary.at(3)->setText(m_money(m_expected));
        m_ok->setText(QStringLiteral("Close Shift"));
        // Must follow the change of m_revealed, which updateVariance reads to decide whether the
        // variance labels show.
        updateVariance();
        return;
    }
    // A false result leaves the dialog open with the count and notes untouched, so the user can
    // try again. An accepted empty count is passed on as 0.
    if (!ui::runBusy(m_ok, m_cancel, m_error, QStringLiteral("Closing…"), QStringLiteral("Failed to close shift"),
                     [&] { m_shifts.closeShift(count.value.value_or(0), m_notes->toPlainText()); }))
        return;
    m_notes->clear();
    close();
    // Emitted only after a successful close and once the dialog is shut, since the listening
    // screen then reloads its data.
    emit closed();
}

} // namespace kovira
