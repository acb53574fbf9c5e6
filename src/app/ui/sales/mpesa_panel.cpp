/*
 * Takes a sale through an M-Pesa payment on five stacked pages: phone entry, sending, waiting,
 * success and error. send() hands the request to the RelayClient, whose signals then choose the
 * page and end in onPaid() or onFailed(). The optional m_ledger callbacks let the owner record a
 * checkout, refuse a payment or report an unanswered one. start() must open the panel for a cart:
 * it looks for an earlier checkout, and an unanswered one is held in m_resumable so that
 * checkAgain() can take it up.
 */
#include "app/ui/sales/mpesa_panel.h"

#include "app/payments/relay_client.h"
#include "app/ui/widgets/form_helpers.h"
#include "app/ui/widgets/widgets.h"
#include "host/clock.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace kovira {

namespace {

// The stack owns the page. The layout is returned through the pointer, so the constructor reuses
// one variable that points at the page being filled.
QWidget* page(QStackedWidget* stack, const QString& name, QVBoxLayout** layout)
{
    auto* w = new QWidget(stack);
    w->setObjectName(name);
    *layout = new QVBoxLayout(w);
    stack->addWidget(w);
    return w;
}

// Escaped before the tags go on, so a "<" typed into the phone number shows as itself and is not
// read as markup.
QString bold(const QString& text)
{
    return QStringLiteral("<b>") + text.toHtmlEscaped() + QStringLiteral("</b>");
}

} // namespace

// The client is used without a null check here and in most methods, so a live one must be passed
// in and must outlast the panel's use of it.
MpesaPanel::MpesaPanel(std::function<mpesa::ConfigReading()> config,
                       std::function<QString(double)> money,
                       RelayClient* client,
                       QWidget* parent)
    : QWidget(parent), m_config(std::move(config)), m_money(std::move(money)), m_client(client)
{
    setObjectName(QStringLiteral("mpesaPanel"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_stack = new QStackedWidget(this);
    outer->addWidget(m_stack);
    QVBoxLayout* l = nullptr;

    m_idle = page(m_stack, QStringLiteral("mpesaIdle"), &l);
    l->addWidget(ui::label(QStringLiteral("M-Pesa STK Push"), QStringLiteral("drawerTitle"), m_idle));
    l->addWidget(ui::label(QStringLiteral("Customer will receive a payment prompt on their phone for"),
                           QStringLiteral("fieldHint"), m_idle));
    m_idleAmount = ui::label(QString(), QStringLiteral("mpesaAmount"), m_idle);
    m_idleAmount->setProperty("strong", true);
    l->addWidget(m_idleAmount);
    l->addWidget(ui::label(QStringLiteral("Customer Phone Number"), QStringLiteral("fieldLabel"), m_idle));
    m_phoneField = ui::lineEdit(QStringLiteral("e.g. 0712 345 678"), QStringLiteral("mpesaPhone"), m_idle);
    l->addWidget(m_phoneField);
    l->addWidget(ui::label(QStringLiteral("07XX XXX XXX or 2547XX XXX XXX"), QStringLiteral("fieldHint"), m_idle));
    auto* idleButtons = new QHBoxLayout;
    auto* back = ui::button(QStringLiteral("Back"), QStringLiteral("mpesaBack"), m_idle);
    connect(back, &QPushButton::clicked, this, &MpesaPanel::back);
    m_send = ui::button(QStringLiteral("Send Prompt"), QStringLiteral("mpesaSend"), m_idle);
    m_send->setProperty("primary", true);
    idleButtons->addWidget(back);
    idleButtons->addStretch();
    idleButtons->addWidget(m_send);
    l->addLayout(idleButtons);
    // textEdited fires for typing and not for setText(), so correcting the text here does not call
    // this again. The text is replaced only if it differs, because setText() moves the cursor to
    // the end.
    connect(m_phoneField, &QLineEdit::textEdited, this, [this](const QString& typed) {
        const QString kept = mpesa::phoneFieldText(typed);
        if (kept != typed)
            m_phoneField->setText(kept);
        m_send->setEnabled(!kept.trimmed().isEmpty());
    });
    connect(m_phoneField, &QLineEdit::returnPressed, this, &MpesaPanel::send);
    connect(m_send, &QPushButton::clicked, this, &MpesaPanel::send);

    // Cancel speaks to the client alone; the page changes when the client's own signals arrive.
    auto cancelButton = [this](QWidget* parent) {
        auto* cancel = ui::button(QStringLiteral("Cancel"), QStringLiteral("mpesaCancel"), parent);
        connect(cancel, &QPushButton::clicked, m_client, &RelayClient::cancel);
        return cancel;
    };
    m_pushing = page(m_stack, QStringLiteral("mpesaPushing"), &l);
    l->addWidget(ui::label(QStringLiteral("Sending prompt…"), QStringLiteral("drawerTitle"), m_pushing));
    m_pushingTo = ui::label(QString(), QStringLiteral("mpesaPushingTo"), m_pushing);
    l->addWidget(m_pushingTo);
    l->addWidget(cancelButton(m_pushing), 0, Qt::AlignRight);

    m_polling = page(m_stack, QStringLiteral("mpesaPolling"), &l);
    m_waiting = ui::label(QString(), QStringLiteral("drawerTitle"), m_polling);
    m_waiting->setObjectName(QStringLiteral("mpesaWaiting"));
    l->addWidget(m_waiting);
    m_waitingOn = ui::label(QString(), QStringLiteral("mpesaWaitingOn"), m_polling);
    l->addWidget(m_waitingOn);
    m_elapsed = ui::label(QString(), QStringLiteral("mpesaElapsed"), m_polling);
    l->addWidget(m_elapsed);
    l->addWidget(cancelButton(m_polling), 0, Qt::AlignRight);

    m_success = page(m_stack, QStringLiteral("mpesaSuccess"), &l);
    l->addWidget(ui::label(QStringLiteral("Payment Received!"), QStringLiteral("mpesaReceived"), m_success));
    m_receipt = ui::label(QString(), QStringLiteral("mpesaReceipt"), m_success);
    m_receipt->setProperty("strong", true);
    l->addWidget(m_receipt);
    m_receivedFrom = ui::label(QString(), QStringLiteral("mpesaReceivedFrom"), m_success);
    l->addWidget(m_receivedFrom);
    l->addWidget(ui::label(QStringLiteral("Completing sale…"), QStringLiteral("fieldHint"), m_success));

    m_error = page(m_stack, QStringLiteral("mpesaError"), &l);
    l->addWidget(ui::label(QStringLiteral("Payment Failed"), QStringLiteral("voidQuestion"), m_error));
    m_errorText = ui::label(QString(), QStringLiteral("mpesaErrorText"), m_error);
    m_errorText->setWordWrap(true);
    l->addWidget(m_errorText);
    auto* errorButtons = new QHBoxLayout;
    auto* back2 = ui::button(QStringLiteral("Back"), QStringLiteral("mpesaErrorBack"), m_error);
    connect(back2, &QPushButton::clicked, this, &MpesaPanel::back);
    // A customer who paid after a cancel or a timeout is found by asking once more.
    m_checkAgain = ui::button(QStringLiteral("Check again"), QStringLiteral("mpesaCheckAgain"), m_error);
    connect(m_checkAgain, &QPushButton::clicked, this, &MpesaPanel::checkAgain);
    auto* retry = ui::button(QStringLiteral("Try Again"), QStringLiteral("mpesaTryAgain"), m_error);
    retry->setProperty("primary", true);
    connect(retry, &QPushButton::clicked, this, [this] {
        m_stack->setCurrentWidget(m_idle);
        // The field is the timer's context, so the call is dropped if the field is gone by then.
        QTimer::singleShot(50, m_phoneField, [field = m_phoneField] { field->setFocus(); });
    });
    errorButtons->addWidget(back2);
    errorButtons->addStretch();
    errorButtons->addWidget(m_checkAgain);
    errorButtons->addWidget(retry);
    l->addLayout(errorButtons);

    // The dots cycle with the attempt number and the seconds are counted as three per attempt, not
    // measured: attempt 4 shows two dots and 12s. A change of the polling interval has to be made
    // in this text as well.
    connect(m_client, &RelayClient::attempt, this, [this](int n) {
        m_waiting->setText(QStringLiteral("Waiting for customer") + QString(n % 3 + 1, u'.'));
        m_waitingOn->setText(QStringLiteral("Customer should enter PIN on ") + bold(m_phone));
        m_elapsed->setText(m_money(m_due) + QStringLiteral(" · %1s elapsed · checking every 3s").arg(n * 3));
        m_stack->setCurrentWidget(m_polling);
    });
    connect(m_client, &RelayClient::failed, this, &MpesaPanel::onFailed);
    connect(m_client, &RelayClient::succeeded, this, &MpesaPanel::onPaid);
    // The id is kept so that onFailed() can name the checkout, and the ledger hears of it as soon
    // as the prompt is accepted, before any answer.
    connect(m_client, &RelayClient::promptAccepted, this, [this](const QString& checkout) {
        m_checkout = checkout;
        if (m_ledger.sent)
            m_ledger.sent(checkout, m_phone, m_due);
    });
}

void MpesaPanel::onPaid(const mpesa::Result& r)
{
    // Checked and recorded at once: the success view never waits for a timer to keep it.
    const QString refusal = m_ledger.confirmed ? m_ledger.confirmed(r) : QString();
    if (!refusal.isEmpty()) {
        m_errorText->setText(refusal);
        m_checkAgain->hide();
        m_stack->setCurrentWidget(m_error);
        return;
    }
    m_resumable.reset();
    m_receipt->setText(r.receipt);
    // The number in the result is preferred; the one entered or resumed stands in when the result
    // has none.
    m_receivedFrom->setText(m_money(r.amount) + QStringLiteral(" from ") + (r.phone.isEmpty() ? m_phone : r.phone));
    m_stack->setCurrentWidget(m_success);
    emit paid(r);
}

// A definite failure closes the checkout in the ledger and forgets the resumable one. Otherwise
// the customer may still pay, so both are left alone. showError() comes last because it reads
// m_resumable to decide whether to offer Check again.
void MpesaPanel::onFailed(const QString& text, bool definite)
{
    if (definite) {
        if (m_ledger.failed && !m_checkout.isEmpty())
            m_ledger.failed(m_checkout, text);
        m_resumable.reset();
    }
    showError(text);
}

void MpesaPanel::checkAgain()
{
    m_pushingTo->setText(QStringLiteral("Checking the payment from ") + bold(m_phone));
    // Switched before the client is called, so that a page chosen by the client's signals is not
    // overwritten.
    m_stack->setCurrentWidget(m_pushing);
    // The client's own last attempt comes first; m_resumable serves when the client has none to
    // repeat, as after start() found an earlier checkout.
    if (m_client->canCheckAgain()) {
        m_client->checkAgain();
        return;
    }
    if (!m_resumable)
        return;
    const mpesa::ConfigReading config = m_config();
    if (!config.config)
        return showError(config.error);
    // Set so that a definite failure of this check is recorded against the resumed checkout.
    m_checkout = m_resumable->checkout_id;
    m_client->resume(*config.config, m_resumable->checkout_id, m_resumable->phone, m_resumable->amount_due);
}

bool MpesaPanel::waiting() const
{
    return m_client->running();
}

QString MpesaPanel::state() const
{
    const QWidget* w = m_stack->currentWidget();
    // Four pages are tested by name and the fifth, the error page, is what remains; a new page
    // would need its own case here.
    return w == m_idle      ? QStringLiteral("idle")
           : w == m_pushing ? QStringLiteral("pushing")
           : w == m_polling ? QStringLiteral("polling")
           : w == m_success ? QStringLiteral("success")
                            : QStringLiteral("error");
}

// Ends on one of four outcomes: a running wait carried on, an earlier payment accepted, an
// unanswered prompt offered for checking, or an empty start at the phone entry.
void MpesaPanel::start(double due)
{
    m_due = due;
    m_idleAmount->setText(m_money(due));
    m_send->setEnabled(!m_phoneField->text().trimmed().isEmpty());
    if (waiting() && m_stack->currentWidget() != m_idle)
        return; // the wait for this cart goes on where it was
    // Both are dropped before the ledger is asked, so nothing held for a previous cart can be
    // resumed for this one.
    m_client->abandon();
    m_resumable.reset();
    // A prompt sent earlier for this very cart is never forgotten: paid, it pays; unanswered,
    // it is checked again before anything else is sent.
    if (const std::optional<MpesaCheckout> earlier = m_ledger.openForCart ? m_ledger.openForCart() : std::nullopt) {
        m_phone = earlier->phone;
        if (earlier->status == QLatin1String("paid")) {
            // Rebuilt from the stored checkout and announced directly: the client is not asked and
            // the confirmed callback is not run again.
            mpesa::Result r{earlier->checkout_id, earlier->receipt, earlier->phone, earlier->reported_amount, true};
            m_receipt->setText(r.receipt);
            m_receivedFrom->setText(m_money(r.amount) + QStringLiteral(" from ") + r.phone);
            m_stack->setCurrentWidget(m_success);
            emit paid(r);
            return;
        }
        m_resumable = earlier;
        // Names the amount asked for at the time, not the present one: if 500 was asked and the
        // cart is now 700, the message says 500.
        m_errorText->setText(QStringLiteral("A prompt for %1 was sent to %2 and has no answer yet. Check again "
                                            "before sending another.")
                                 .arg(m_money(double(earlier->amount_asked)), earlier->phone));
        // Shown explicitly because a refused payment in onPaid() may have hidden it.
        m_checkAgain->show();
        m_stack->setCurrentWidget(m_error);
        // A zero timer sets the focus on the next pass of the event loop, after the page switch
        // has been dealt with.
        QTimer::singleShot(0, m_checkAgain, [button = m_checkAgain] { button->setFocus(); });
        return;
    }
    m_stack->setCurrentWidget(m_idle);
    QTimer::singleShot(0, m_phoneField, [field = m_phoneField] { field->setFocus(); });
}

void MpesaPanel::setAmountDue(double due)
{
    // The error page accepts a new amount too, since Try Again leads from there back to the entry
    // page and its amount.
    if (m_stack->currentWidget() != m_idle && m_stack->currentWidget() != m_error)
        return; // a prompt is out for the amount it named
    m_due = due;
    m_idleAmount->setText(m_money(due));
}

// Closing does not stop the client. A checkout still waiting is reported by its id; before the
// prompt is accepted there is no id to report.
void MpesaPanel::dialogClosed()
{
    if (waiting() && m_ledger.leftInDoubt && !m_client->checkout().isEmpty())
        m_ledger.leftInDoubt(m_client->checkout());
}

// m_resumable is left as it is; start() clears it for the next cart.
void MpesaPanel::abandon()
{
    m_client->abandon();
    if (m_stack->currentWidget() != m_idle)
        m_stack->setCurrentWidget(m_idle);
}

void MpesaPanel::send()
{
    // "0712 345 678" becomes "0712345678". That form is kept in m_phone for the messages, while
    // the client receives the number normalised.
    QString phone = m_phoneField->text().trimmed();
    phone.remove(u' ');
    // The Enter key gets here even while the Send button is disabled, so an empty field is checked
    // for again.
    if (phone.isEmpty()) {
        m_phoneField->setFocus();
        return;
    }
    m_phone = phone;
    // Read anew for each prompt, so changed settings count from the next one; without a usable
    // config its error is shown and nothing is sent.
    const mpesa::ConfigReading config = m_config();
    if (!config.config)
        return showError(config.error);
    m_pushingTo->setText(QStringLiteral("Sending M-Pesa prompt to ") + bold(phone));
    m_stack->setCurrentWidget(m_pushing);
    m_client->requestPayment(*config.config, mpesa::normalisePhone(phone), m_due);
}

void MpesaPanel::showError(const QString& text)
{
    m_errorText->setText(text);
    // Offered when either source used by checkAgain() has something to ask about.
    m_checkAgain->setVisible(m_client->canCheckAgain() || m_resumable.has_value());
    m_stack->setCurrentWidget(m_error);
}

} // namespace kovira
