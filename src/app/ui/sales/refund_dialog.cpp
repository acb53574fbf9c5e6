/*
 * Lets a cashier pick quantities from a past sale, give a reason and a refund method, and writes
 * the refund through runAsync. m_lines holds what is chosen and m_lineWidgets the widgets showing
 * it, joined only by index. Handlers change m_lines or m_method and then call updateState, which
 * redraws the amounts and decides whether confirming is possible. submit checks again, copies
 * everything into a request and holds the dialog open with m_busy until the answer comes. A
 * success reports the result, refreshes the shift, emits the signals and closes; a failure leaves
 * the entries in place.
 */
#include "app/ui/sales/refund_dialog.h"

#include "app/common/amounts.h"
#include "app/common/async.h"
#include "app/sales/cart.h"
#include "app/ui/widgets/form_helpers.h"
#include "app/ui/widgets/screen_context.h"
#include "app/ui/widgets/shift_context.h"
#include "app/ui/widgets/widgets.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFrame>
#include <QGridLayout>
#include <QLineEdit>
#include <QPushButton>

namespace kovira {

// Reads the sale's lines and remaining payments first, then builds one row of widgets per line.
// With no lines there is nothing to choose, so the confirm button stays disabled.
RefundDialog::RefundDialog(ScreenContext& context, ShiftContext& shifts, const SaleRecord& sale)
    : ModalDialog(&context.overlays(), QStringLiteral("↩ Refund — ") + sale.number(), Size::Medium), m_context(context),
      m_shifts(shifts), m_sale(sale), m_money(context.moneyFormatter())
{
    setObjectName(QStringLiteral("refundDialog"));
    QWidget* b = body();
    auto* banner = new QFrame(b);
    banner->setObjectName(QStringLiteral("refundBanner"));
    auto* bl = new QVBoxLayout(banner);
    bl->addWidget(ui::label(QStringLiteral("Original sale"), QStringLiteral("figureCaption"), banner));
    bl->addWidget(ui::label(sale.number() + QStringLiteral(" — ") + m_money(sale.total()),
                            QStringLiteral("refundOriginal"), banner));
    bodyLayout()->addWidget(banner);

    bodyLayout()->addWidget(ui::label(QStringLiteral("Items to Return"), QStringLiteral("fieldLabel"), b));
    m_context.guard(QStringLiteral("Could not read the sale's items: "), [&] {
        m_lines = m_context.selling().refunds.getSaleItems(sale.id());
        m_paymentsLeft = m_context.selling().refunds.getPaymentsLeft(sale.id());
    });
    auto* grid = new QGridLayout;
    grid->setColumnStretch(0, 1);
    for (int i = 0; i < m_lines.size(); ++i) {
        const RefundLine& l = m_lines.at(i);
        auto* words = new QVBoxLayout;
        words->addWidget(ui::label(l.product_name, QStringLiteral("lineName"), b));
        QString bought = m_money(l.unit_price) + QStringLiteral(" × %1 purchased").arg(l.quantity_sold);
        // Sold 5 with 3 still available reads "2 returned before".
        if (l.quantity_available < l.quantity_sold)
            bought += QStringLiteral(" · %1 returned before").arg(l.quantity_sold - l.quantity_available);
        words->addWidget(ui::label(bought, QStringLiteral("fieldHint"), b));
        grid->addLayout(words, i, 0);
        auto* minus = ui::button(QStringLiteral("−"), QStringLiteral("refundMinus_%1").arg(i), b);
        auto* plus = ui::button(QStringLiteral("+"), QStringLiteral("refundPlus_%1").arg(i), b);
        auto* quantity = ui::label(QStringLiteral("0"), QStringLiteral("refundQuantity_%1").arg(i), b);
        quantity->setAlignment(Qt::AlignCenter);
        quantity->setMinimumWidth(32);
        for (QPushButton* p : {minus, plus})
            p->setProperty("iconButton", true);
        // Captures the row index and looks up the quantity at the time of the click. This depends
        // on m_lines keeping its order and length for the life of the dialog. Going past either
        // end is left to setQuantity, which clamps.
        connect(minus, &QPushButton::clicked, this, [this, i] { setQuantity(i, m_lines.at(i).quantity_returned - 1); });
        connect(plus, &QPushButton::clicked, this, [this, i] { setQuantity(i, m_lines.at(i).quantity_returned + 1); });
        grid->addWidget(minus, i, 1);
        grid->addWidget(quantity, i, 2);
        grid->addWidget(plus, i, 3);
        auto* restock = new QCheckBox(QStringLiteral(" Restock"), b);
        restock->setObjectName(QStringLiteral("refundRestock_%1").arg(i));
        restock->setChecked(true);
        // Its place is kept while hidden, so "+" stays under the finger as it appears.
        QSizePolicy keep = restock->sizePolicy();
        keep.setRetainSizeWhenHidden(true);
        restock->setSizePolicy(keep);
        connect(restock, &QCheckBox::toggled, this, [this, i](bool on) { m_lines[i].restock = on; });
        grid->addWidget(restock, i, 4);
        auto* refund = ui::label(m_money(0), QStringLiteral("refundLine_%1").arg(i), b);
        refund->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        refund->setMinimumWidth(96);
        grid->addWidget(refund, i, 5);
        // Must append exactly one entry per line, in order, because updateState reads
        // m_lineWidgets at the index of m_lines.
        m_lineWidgets.append({quantity, restock, refund});
    }
    bodyLayout()->addLayout(grid);

    m_totalRow = new QWidget(b);
    auto* tl = new QHBoxLayout(m_totalRow);
    tl->setContentsMargins(0, 4, 0, 4);
    tl->addWidget(ui::label(QStringLiteral("Refund Total"), QStringLiteral("fieldLabel"), m_totalRow), 1);
    m_total = ui::label(QString(), QStringLiteral("refundTotal"), m_totalRow);
    m_total->setProperty("strong", true);
    tl->addWidget(m_total);
    bodyLayout()->addWidget(m_totalRow);

    bodyLayout()->addWidget(ui::label(QStringLiteral("Reason *"), QStringLiteral("fieldLabel"), b));
    m_reason = ui::lineEdit(QStringLiteral("e.g. Defective product, wrong item"), QStringLiteral("refundReason"), b);
    bodyLayout()->addWidget(m_reason);

    bodyLayout()->addWidget(ui::label(QStringLiteral("Refund Method"), QStringLiteral("fieldLabel"), b));
    auto* methods = new QVBoxLayout; // one above the other: the cash choice's words are long
    // Affects only the wording of the cash button and is read once; submit() asks for the active
    // shift again when the refund is sent.
    const bool shiftOpen = m_shifts.activeShift().has_value();
    for (const auto& [method, text] :
         {std::pair{QStringLiteral("cash"),
                    shiftOpen ? QStringLiteral("💵 Cash (deducted from shift drawer)") : QStringLiteral("💵 Cash")},
          std::pair{QStringLiteral("original_payment"), QStringLiteral("↩ Original Payment Method")},
          std::pair{QStringLiteral("store_credit"), QStringLiteral("🎟 Store Credit")}}) {
        // The method's code is the end of the object name, which is how selectMethod finds the
        // button to mark active. The same code is stored in m_method and sent with the request.
        auto* button = ui::button(text, QStringLiteral("refundMethod_") + method, b);
        button->setProperty("methodButton", true);
        // Each button's handler keeps its own copy, as the list being looped over is gone by the
        // time of a click.
        const QString m = method;
        connect(button, &QPushButton::clicked, this, [this, m] { selectMethod(m); });
        methods->addWidget(button);
        m_methodButtons << button;
    }
    bodyLayout()->addLayout(methods);
    // Where the money goes back to, for a sale paid otherwise than all in cash.
    m_parts = ui::label(QString(), QStringLiteral("refundParts"), b);
    m_parts->setWordWrap(true);
    bodyLayout()->addWidget(m_parts);

    bodyLayout()->addWidget(ui::label(QStringLiteral("Notes (optional)"), QStringLiteral("fieldLabel"), b));
    m_notes = ui::lineEdit(QStringLiteral("Any additional notes"), QStringLiteral("refundNotes"), b);
    bodyLayout()->addWidget(m_notes);

    // The confirm button gets no text here because updateState writes it with the amount.
    std::tie(m_cancel, m_ok) = addButtons(QString(), QStringLiteral("refundConfirm"), "primary");
    connect(m_ok, &QPushButton::clicked, this, &RefundDialog::submit);
    connect(m_reason, &QLineEdit::textChanged, this, &RefundDialog::updateState);
    connect(m_reason, &QLineEdit::returnPressed, this, &RefundDialog::submit);
    setFocusProxy(m_reason);
    // The money goes back the way it came unless the cashier chooses otherwise.
    if (std::any_of(m_paymentsLeft.cbegin(), m_paymentsLeft.cend(),
                    [](const RefundPart& p) { return p.type != QLatin1String("cash"); }))
        m_method = QStringLiteral("original_payment");
    // Needed even when the method is unchanged: it marks the button and runs the first
    // updateState, which fills in the totals and hides what does not apply yet. It has to follow
    // the creation of the widgets those two touch.
    selectMethod(m_method);
}

// Covers every way of closing that arrives as a close event, beyond the Cancel button that
// submit() disables.
void RefundDialog::closeEvent(QCloseEvent* event)
{
    if (m_busy)
        event->ignore(); // the refund is being written: its answer must be seen
    else
        ModalDialog::closeEvent(event);
}

double RefundDialog::refundTotal() const
{
    // The service's own arithmetic: each line's share of what was paid, discount and tax included.
    qint64 total = 0;
    // Each line is turned into whole cents before adding, so the total matches the amounts shown
    // on the rows and no floating-point error builds up: 0.10 and 0.20 are added as 10 and 20,
    // giving exactly 0.30.
    for (const RefundLine& l : m_lines)
        total += amounts::cents(l.refundFor(l.quantity_returned));
    return amounts::fromCents(total);
}

// Clamps instead of refusing: with 3 available, asking for 4 gives 3 and asking for -1 gives 0.
// The buttons can therefore stay enabled at both ends.
void RefundDialog::setQuantity(int line, qint64 quantity)
{
    if (line < 0 || line >= m_lines.size())
        return;
    RefundLine& l = m_lines[line];
    l.quantity_returned = qBound<qint64>(0, quantity, l.quantity_available);
    updateState();
}

// Also used by the constructor to apply the preselected method, so the buttons and m_method are
// set together.
void RefundDialog::selectMethod(const QString& method)
{
    m_method = method;
    for (QPushButton* button : m_methodButtons) {
        button->setProperty("active", button->objectName() == QStringLiteral("refundMethod_") + method);
        ui::repolish(button);
    }
    updateState();
}

// Redraws everything from m_lines, m_method, m_busy and the reason text, and changes none of them,
// so it can be called after any change, as often as needed.
void RefundDialog::updateState()
{
    bool any = false;
    for (int i = 0; i < m_lines.size(); ++i) {
        const RefundLine& l = m_lines.at(i);
        const LineWidgets& w = m_lineWidgets.at(i);
        w.quantity->setText(QString::number(l.quantity_returned));
        // Hiding the box at quantity 0 does not touch the line's restock choice, so it is still
        // there when the quantity goes up again.
        w.restock->setVisible(l.quantity_returned > 0);
        w.refund->setText(m_money(l.refundFor(l.quantity_returned)));
        any = any || l.quantity_returned > 0;
    }
    m_totalRow->setVisible(any);
    m_total->setText(m_money(refundTotal()));
    // The breakdown appears only with something to return and a payment other than cash left; for
    // cash alone it would just repeat the total.
    const bool toOriginal = m_method == QLatin1String("original_payment") && any &&
                            std::any_of(m_paymentsLeft.cbegin(), m_paymentsLeft.cend(),
                                        [](const RefundPart& p) { return p.type != QLatin1String("cash"); });
    if (toOriginal) {
        QStringList parts;
        // Splits the present total over what is left of each payment, so the words follow every
        // change of quantity.
        for (const RefundPart& p : RefundService::splitOver(m_paymentsLeft, refundTotal()))
            parts << paymentMethodWord(p.type) + u' ' + m_money(p.amount);
        m_parts->setText(QStringLiteral("Back to: ") + parts.join(QStringLiteral(" · ")));
    }
    m_parts->setVisible(toOriginal);
    // While the refund is being written the button keeps the "Processing…" that submit() put
    // there.
    if (!m_busy)
        m_ok->setText(QStringLiteral("Refund ") + m_money(refundTotal()));
    m_ok->setEnabled(!m_busy && any && !m_reason->text().trimmed().isEmpty());
}

// The Return key in the reason field calls this directly, whatever the state of the confirm
// button, so the conditions from updateState are tested again here, with a message for each one
// that fails. The m_busy test keeps a second Return from sending the refund twice.
void RefundDialog::submit()
{
    if (m_busy)
        return;
    if (m_reason->text().trimmed().isEmpty()) {
        m_context.toast(QStringLiteral("Enter a reason for the refund"), QStringLiteral("warning"));
        return;
    }
    if (std::none_of(m_lines.cbegin(), m_lines.cend(), [](const RefundLine& l) { return l.quantity_returned > 0; })) {
        m_context.toast(QStringLiteral("Select at least one item to return"), QStringLiteral("warning"));
        return;
    }
    // A copy of the choices at this moment: the quantity buttons still work while the refund is
    // being written, but cannot alter what was sent. Lines left at quantity 0 are included.
    // Without an open shift the last field is empty.
    const RefundRequest request{m_sale.id(),
                                m_reason->text(),
                                m_method,
                                m_lines,
                                m_notes->text(),
                                m_context.user().userId,
                                m_shifts.activeShift() ? std::optional(m_shifts.activeShiftId()) : std::nullopt};
    // Must be set before updateState() below, which would otherwise write the amount over
    // "Processing…" and enable the button again.
    m_busy = true;
    m_ok->setText(QStringLiteral("Processing…"));
    m_cancel->setEnabled(false);
    updateState();
    // The job gets the service's address and the request by value, not the dialog. The service
    // therefore has to outlive the job.
    RefundService* service = &m_context.selling().refunds;
    runAsync(
        this, [service, request] { return service->processRefund(request); },
        [this](const Outcome<RefundResult>& outcome) {
            // Cleared first, because closeEvent ignores the close() at the end for as long as it
            // is set. The updateState() after it brings back the button's amount, so a failed
            // refund can be tried again.
            m_busy = false;
            m_cancel->setEnabled(true);
            updateState();
            if (!outcome.ok()) {
                m_context.toast(QStringLiteral("Refund failed: ") + outcome.error, QStringLiteral("error"));
                return;
            }
            m_context.toast(outcome.value->return_number + QStringLiteral(" — ") +
                                m_money(outcome.value->refund_amount) + QStringLiteral(" refunded"),
                            QStringLiteral("success"));
            m_shifts.refresh(); // the drawer may have paid out
            // The slip goes out before the general notice, and close() comes last, so slots of
            // both signals run while the dialog is still open.
            emit slipReady(*outcome.value);
            emit refunded();
            close();
        });
}

} // namespace kovira
