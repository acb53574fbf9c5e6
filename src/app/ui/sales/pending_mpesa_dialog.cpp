/*
 * Lists the M-Pesa prompts that are not settled yet and gives each row the step it still needs.
 * reload() reads the rows from the M-Pesa service and rebuilds the table, and the row buttons lead
 * to check(), decide() or complete(). check() only starts the relay client; the answer arrives
 * later in the two handlers connected in the constructor, and a confirmed one goes straight on to
 * complete(). m_checking links a failure to the checkout being asked about, so one check runs at a
 * time. Messages go to m_note before reload() runs, because reload() writes its own text only into
 * an empty note.
 */
#include "app/ui/sales/pending_mpesa_dialog.h"

#include "app/common/formatters.h"
#include "app/payments/relay_client.h"
#include "app/services/data_facade.h"
#include "app/ui/widgets/screen_context.h"
#include "app/ui/widgets/shift_context.h"
#include "app/ui/widgets/widgets.h"
#include "host/error.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>

namespace kovira {

// The table starts without rows, so the caller has to run reload() to fill it. The context and the
// shifts are kept as references and must outlive the dialog.
PendingMpesaDialog::PendingMpesaDialog(ScreenContext& context,
                                       ShiftContext& shifts,
                                       std::function<mpesa::ConfigReading()> config)
    : ModalDialog(&context.overlays(), QStringLiteral("Pending M-Pesa"), Size::Large), m_context(context),
      m_shifts(shifts), m_config(std::move(config)), m_client(new RelayClient(3000, 1, 15000, this))
{
    setObjectName(QStringLiteral("pendingMpesaDialog"));
    bodyLayout()->addWidget(ui::label(QStringLiteral("Prompts sent to customers that have no final answer yet, and "
                                                     "payments received for a cart that is no longer on the till."),
                                      QStringLiteral("fieldHint"), body()));
    m_table = new QTableWidget(0, 6, body());
    m_table->setObjectName(QStringLiteral("pendingMpesaTable"));
    // The sixth header is blank because column 5 holds the row's buttons.
    m_table->setHorizontalHeaderLabels({QStringLiteral("Sent"), QStringLiteral("Phone"), QStringLiteral("Amount"),
                                        QStringLiteral("Cashier"), QStringLiteral("State"), QString()});
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // The state is the longest text, so its column takes the width the others leave.
    m_table->horizontalHeader()->setSectionResizeMode(4, QHeaderView::Stretch);
    m_table->verticalHeader()->hide();
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    bodyLayout()->addWidget(m_table);
    m_note = ui::label(QString(), QStringLiteral("pendingMpesaNote"), body());
    m_note->setWordWrap(true);
    bodyLayout()->addWidget(m_note);
    addDoneButton(QStringLiteral("Close"), QStringLiteral("pendingMpesaClose"));

    // The handler catches Error itself, since Qt does not support exceptions that escape a slot.
    connect(m_client, &RelayClient::succeeded, this, [this](const mpesa::Result& r) {
        try {
            // An amount the relay did not report is passed as nullopt, so it cannot be taken for a
            // reported amount of 0.
            const MpesaService::Verdict v =
                m_context.selling().mpesa.confirmed(m_context.user().userId, r.checkout, r.receipt,
                                                    r.amountReported ? std::optional(r.amount) : std::nullopt);
            // A refused confirmation stops before complete(), so no sale is written; the rows are
            // read anew to show the state as it now stands.
            if (!v.ok) {
                m_note->setText(v.message);
                return reload();
            }
            complete(r.checkout);
        } catch (const Error& e) {
            m_note->setText(QStringLiteral("The M-Pesa payment could not be recorded: ") + e.message());
        }
    });
    // Only a definite failure is recorded against the checkout. After any other one, such as an
    // answer that stays open, nothing is written and the prompt can be checked again.
    connect(m_client, &RelayClient::failed, this, [this](const QString& text, bool definite) {
        if (definite && !m_checking.isEmpty())
            m_context.guard(QStringLiteral("The M-Pesa answer could not be recorded: "),
                            [&] { m_context.selling().mpesa.failed(m_context.user().userId, m_checking, text); });
        m_note->setText(text);
        reload();
    });
}

// Rebuilds the whole table, so it also serves as the refresh after each step. It may run from a
// row button's own click: the table deletes a replaced cell widget later, not at once.
void PendingMpesaDialog::reload()
{
    const auto rows = m_context.attempt(QStringLiteral("Could not load pending M-Pesa payments: "),
                                        [this] { return m_context.selling().mpesa.unsettled(); });
    // A load that fails yields no value; the list is then empty and the table has no rows.
    m_rows = rows.value_or(QList<MpesaCheckout>());
    const auto money = m_context.moneyFormatter();
    m_table->setRowCount(int(m_rows.size()));
    for (int r = 0; r < m_rows.size(); ++r) {
        const MpesaCheckout& c = m_rows.at(r);
        // Any status other than "pending" or "paid" gets the last text, while the buttons further
        // down are tied to "mismatch" alone.
        const QString state = c.status == QLatin1String("pending") ? QStringLiteral("Waiting for an answer")
                              : c.status == QLatin1String("paid")
                                  ? QStringLiteral("Paid (receipt %1), not yet on a sale").arg(c.receipt)
                                  : QStringLiteral("%1 received (receipt %2): a manager decides")
                                        .arg(money(c.reported_amount), c.receipt);
        const QStringList cells{format::dateTime(c.created_at), c.phone, money(double(c.amount_asked)), c.user_name,
                                state};
        for (int col = 0; col < cells.size(); ++col) {
            auto* item = new QTableWidgetItem(cells.at(col));
            item->setToolTip(cells.at(col)); // the state may be longer than its column
            m_table->setItem(r, col, item);
        }
        // Stays null for a row this user cannot act on; setting a null cell widget also clears
        // buttons left from an earlier load.
        QWidget* action = nullptr;
        if (c.status == QLatin1String("pending")) {
            auto* button = ui::button(QStringLiteral("Check again"), QStringLiteral("pendingCheck_%1").arg(r), m_table);
            // The handler holds its own copy of the checkout, because the reference into m_rows is
            // gone after the next reload().
            connect(button, &QPushButton::clicked, this, [this, c] { check(c); });
            action = button;
        } else if (c.status == QLatin1String("paid")) {
            auto* button =
                ui::button(QStringLiteral("Complete Sale"), QStringLiteral("pendingComplete_%1").arg(r), m_table);
            connect(button, &QPushButton::clicked, this, [this, id = c.checkout_id] { complete(id); });
            action = button;
        } else if (c.status == QLatin1String("mismatch") && m_context.can(QStringLiteral("sales:refund"))) {
            // A cell takes a single widget, so the two buttons share a container. Without the
            // "sales:refund" permission the row shows its state but no buttons.
            action = new QWidget(m_table);
            auto* row = new QHBoxLayout(action);
            row->setContentsMargins(0, 0, 0, 0);
            auto* accept = ui::button(QStringLiteral("Accept"), QStringLiteral("pendingAccept_%1").arg(r), action);
            auto* decline = ui::button(QStringLiteral("Decline"), QStringLiteral("pendingDecline_%1").arg(r), action);
            decline->setProperty("secondary", true);
            row->addWidget(accept);
            row->addWidget(decline);
            connect(accept, &QPushButton::clicked, this, [this, id = c.checkout_id] { decide(id, true); });
            connect(decline, &QPushButton::clicked, this, [this, id = c.checkout_id] { decide(id, false); });
        }
        // While a check runs the buttons are off, since a second check would overwrite m_checking
        // and a failure would be recorded against the wrong checkout.
        if (action)
            action->setEnabled(!m_client->running());
        m_table->setCellWidget(r, 5, action);
    }
    m_table->resizeRowsToContents(); // the row's buttons keep their full height
    // A message set before the reload stays visible, even when its step settled the last row.
    if (m_rows.isEmpty() && m_note->text().isEmpty())
        m_note->setText(QStringLiteral("Nothing is pending."));
}

// Starts the check and returns without waiting for the answer. The settings are read on each call,
// so a change to them counts from the next check.
void PendingMpesaDialog::check(const MpesaCheckout& checkout)
{
    // Without a config reader, a reading that has only an error stands in, so both cases leave
    // through the same branch below.
    const mpesa::ConfigReading config =
        m_config ? m_config() : mpesa::ConfigReading{std::nullopt, mpesa::kNotConfigured};
    if (!config.config) {
        m_note->setText(config.error);
        return;
    }
    // Set before the client starts, because the failure handler reads it to know which checkout to
    // mark.
    m_checking = checkout.checkout_id;
    m_note->setText(QStringLiteral("Checking the payment from %1…").arg(checkout.phone));
    m_client->resume(*config.config, checkout.checkout_id, checkout.phone, checkout.amount_due);
    // Redraws the row buttons to match the client's running state.
    reload();
}

// Records a manager's answer to a differing amount. Accepting does not complete the sale here; the
// reloaded row shows what can be done next.
void PendingMpesaDialog::decide(const QString& checkoutId, bool accept)
{
    if (!m_context.guard(QStringLiteral("Could not record the decision: "),
                         [&] { m_context.selling().mpesa.decide(m_context.user().userId, checkoutId, accept); }))
        return reload();
    // The checkout is read back after the decision, so the note shows the stored result text and
    // not one made up here.
    const std::optional<MpesaCheckout> c = m_context.selling().mpesa.find(checkoutId);
    m_note->setText(c ? c->result_text : QString());
    reload();
}

// Reached from the Complete Sale button and from a confirmed check. The order matters: an open
// shift first, then the till, and the kept cart only when the till did not take the payment.
void PendingMpesaDialog::complete(const QString& checkoutId)
{
    if (!m_shifts.activeShift()) {
        m_note->setText(QStringLiteral("Open a shift first: the sale goes into the open shift."));
        return reload();
    }
    if (m_onTill) {
        const auto kept = m_context.attempt(QStringLiteral("Could not complete the sale: "),
                                            [&] { return m_context.selling().mpesa.find(checkoutId); });
        // The outer optional tells whether the lookup ran, the inner one whether the checkout
        // exists. When the till answers true it has taken over the sale, and going on would
        // complete the same payment a second time.
        if (kept && *kept && m_onTill(**kept))
            return;
    }
    // The checkout is looked up again, as the till hook may have run since. A missing one is
    // thrown as an Error so that it takes the same path as a failure of the service.
    const auto sale = m_context.attempt(QStringLiteral("Could not complete the sale: "), [&] {
        const std::optional<MpesaCheckout> c = m_context.selling().mpesa.find(checkoutId);
        if (!c)
            throw Error(QStringLiteral("This M-Pesa payment is no longer kept"));
        return m_context.selling().mpesa.completeKeptCart(*c, m_context.db().getSettings(), m_context.user().userId,
                                                          m_shifts.activeShiftId());
    });
    if (sale) {
        QString text = QStringLiteral("Sale %1 completed with the M-Pesa payment.").arg(sale->number());
        // M-Pesa may have paid only a part. For a sale of 1,000 with 700 by M-Pesa and a cash
        // entry of 300, the note asks the cashier to collect the 300.
        for (const PaymentEntry& p : sale->payments)
            if (p.type == QLatin1String("cash"))
                text += QStringLiteral(" Collect %1 in cash for the rest.").arg(m_context.moneyFormatter()(p.amount));
        m_note->setText(text);
        m_context.toast(QStringLiteral("Sale %1 completed!").arg(sale->number()), QStringLiteral("success"));
        m_shifts.refresh();
        emit saleCompleted();
    }
    reload();
}

} // namespace kovira
