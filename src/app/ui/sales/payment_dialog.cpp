#include "app/ui/sales/payment_dialog.h"

#include "app/payments/relay_client.h"
#include "app/ui/sales/mpesa_panel.h"

#include "app/common/amounts.h"
#include "app/ui/widgets/amount_input.h"
#include "app/ui/widgets/form_helpers.h"
#include "app/ui/widgets/widgets.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTimer>

namespace kovira {

namespace {
QString iconFor(const QString& type)
{
    if (type == QLatin1String("cash"))
        return QStringLiteral("💵");
    if (type == QLatin1String("card"))
        return QStringLiteral("💳");
    if (type == QLatin1String("mobile_money"))
        return QStringLiteral("📱");
    if (type == QLatin1String("bank_transfer"))
        return QStringLiteral("🏦");
    return QStringLiteral("💰");
}
} // namespace

PaymentDialog::PaymentDialog(OverlayRoot* root,
                             QList<PaymentMethod> methods,
                             std::function<QString(const QVariant&)> money,
                             std::function<mpesa::ConfigReading()> mpesaConfig)
    : ModalDialog(root, QStringLiteral("Process Payment")), m_methods(std::move(methods)), m_money(std::move(money))
{
    setObjectName(QStringLiteral("paymentDialog"));
    setAttribute(Qt::WA_DeleteOnClose, false);
    QWidget* b = body();
    auto* banner = new QFrame(b);
    banner->setObjectName(QStringLiteral("amountDueBanner"));
    auto* bl = new QVBoxLayout(banner);
    bl->addWidget(ui::label(QStringLiteral("Amount Due"), QStringLiteral("figureCaption"), banner));
    m_dueLabel = ui::label(QString(), QStringLiteral("amountDue"), banner);
    m_dueLabel->setProperty("figure", true);
    bl->addWidget(m_dueLabel);
    bodyLayout()->addWidget(banner);

    auto* methodsCaption =
        ui::label(QStringLiteral("Payment Method  (press 1–%1 when not in a field)").arg(m_methods.size()),
                  QStringLiteral("fieldLabel"), b);
    bodyLayout()->addWidget(methodsCaption);
    m_paymentFields << methodsCaption;
    auto* methodsRow = new QHBoxLayout;
    for (int i = 0; i < m_methods.size(); ++i) {
        const PaymentMethod& m = m_methods.at(i);
        auto* button = ui::button(QStringLiteral("%1 %2  %3").arg(iconFor(m.type), m.name).arg(i + 1),
                                  QStringLiteral("method_%1").arg(i + 1), b);
        button->setProperty("methodButton", true);
        button->setMinimumHeight(48);
        connect(button, &QPushButton::clicked, this, [this, i] { selectMethod(i); });
        methodsRow->addWidget(button);
        m_methodButtons << button;
        m_paymentFields << button;
    }
    bodyLayout()->addLayout(methodsRow);

    m_amountLabel = ui::label(QString(), QStringLiteral("fieldLabel"), b);
    bodyLayout()->addWidget(m_amountLabel);
    m_amount = new QLineEdit(b);
    m_amount->setObjectName(QStringLiteral("paymentAmount"));
    bodyLayout()->addWidget(m_amount);
    m_amountProblem = ui::fieldError(QStringLiteral("paymentAmountProblem"), b);
    m_amountProblem->setWordWrap(true);
    bodyLayout()->addWidget(m_amountProblem);
    m_input = new AmountInput(m_amount, m_amountProblem, amounts::Rule{});

    m_referenceBox = new QWidget(b);
    auto* rl = new QVBoxLayout(m_referenceBox);
    rl->setContentsMargins(0, 0, 0, 0);
    rl->addWidget(ui::label(QStringLiteral("Reference Number"), QStringLiteral("fieldLabel"), m_referenceBox));
    m_reference = new QLineEdit(m_referenceBox);
    m_reference->setObjectName(QStringLiteral("paymentReference"));
    m_reference->setPlaceholderText(QStringLiteral("e.g. QJN2T4XY8"));
    rl->addWidget(m_reference);
    bodyLayout()->addWidget(m_referenceBox);

    m_changeBox = new QFrame(b);
    m_changeBox->setObjectName(QStringLiteral("changeBox"));
    auto* cl = new QHBoxLayout(m_changeBox);
    cl->addWidget(ui::label(QStringLiteral("Change"), QStringLiteral("fieldLabel"), m_changeBox), 1);
    m_change = ui::label(QString(), QStringLiteral("changeAmount"), m_changeBox);
    m_change->setProperty("figure", true);
    cl->addWidget(m_change);
    bodyLayout()->addWidget(m_changeBox);

    auto* cancel = ui::button(QStringLiteral("Cancel (Esc)"), QStringLiteral("paymentCancel"), this);
    cancel->setProperty("secondary", true);
    m_complete = ui::button(QStringLiteral("Complete (Enter)"), QStringLiteral("paymentComplete"), this);
    m_complete->setProperty("primary", true);
    m_mpesa = ui::button(QStringLiteral("📱 Pay with M-Pesa"), QStringLiteral("payWithMpesa"), this);
    m_mpesa->setProperty("primary", true);
    m_mpesa->setEnabled(bool(mpesaConfig));
    if (mpesaConfig) {
        const auto money = m_money;
        m_panel = new MpesaPanel(
            std::move(mpesaConfig), [money](double v) { return money(v); }, new RelayClient(3000, 40, 15000, this), b);
        m_panel->hide();
        bodyLayout()->addWidget(m_panel);
        connect(m_panel, &MpesaPanel::back, this, &PaymentDialog::leaveMpesa);
        // The confirmed amount, with the M-Pesa receipt number on record; the till decides
        // whether the cart it was for is still the one on the till.
        connect(m_panel, &MpesaPanel::paid, this, &PaymentDialog::mpesaPaid);
        connect(m_mpesa, &QPushButton::clicked, this, &PaymentDialog::enterMpesa);
    }
    m_paymentFields << m_amountLabel << m_amount << m_amountProblem << m_referenceBox << m_changeBox;
    footer()->addWidget(cancel);
    footer()->addWidget(m_mpesa);
    footer()->addWidget(m_complete);

    connect(cancel, &QPushButton::clicked, this, &ModalDialog::closeRequested);
    connect(m_complete, &QPushButton::clicked, this, &PaymentDialog::complete);
    connect(m_amount, &QLineEdit::textChanged, this, &PaymentDialog::refresh);
    connect(m_amount, &QLineEdit::returnPressed, this, &PaymentDialog::complete);
    connect(m_reference, &QLineEdit::returnPressed, this, &PaymentDialog::complete);
}

QString PaymentDialog::selectedType() const
{
    return m_selected < m_methods.size() ? m_methods.at(m_selected).type : QString();
}

void PaymentDialog::openFor(double amountDue)
{
    if (m_panel && m_panel->isVisible() && m_panel->waiting()) {
        open(); // back to the wait that is still under way
        return;
    }
    leaveMpesa();
    setAmountDue(amountDue);
    // Emptied after the last sale: a card or transfer amount is the amount due again, also
    // when this total equals the last one.
    if (m_amount->text().isEmpty() && selectedType() != QLatin1String("cash"))
        m_amount->setText(QString::number(qMax(0.0, m_due), 'f', 2));
    open();
    refresh();
    // At once: a cashier typing the amount right after F2 must not lose the first keys; with
    // M-Pesa chosen, Enter on its button opens the panel.
    if (m_amount->isVisible())
        m_amount->setFocus();
    else if (m_mpesa->isVisible())
        m_mpesa->setFocus();
    focusAmountSoon();
}

void PaymentDialog::focusAmountSoon()
{
    // Only while the dialog still shows: a sale completed meanwhile hides it, and the focus
    // must stay with the completed-sale dialog.
    QTimer::singleShot(50, this, [this] {
        if (m_amount->isVisible())
            m_amount->setFocus();
        else if (m_mpesa->isVisible()) // back from the M-Pesa panel: Enter sends again
            m_mpesa->setFocus();
    });
}

void PaymentDialog::setAmountDue(double amountDue)
{
    if (amountDue == m_due)
        return;
    m_due = amountDue;
    if (m_panel && m_panel->isVisible())
        m_panel->setAmountDue(amountDue);
    resetFields();
}

void PaymentDialog::selectMethod(int index)
{
    if (index < 0 || index >= m_methods.size())
        return;
    m_selected = index;
    resetFields();
}

void PaymentDialog::resetFields()
{
    const QString type = selectedType();
    m_amount->setText(type == QLatin1String("cash") ? QString() : QString::number(qMax(0.0, m_due), 'f', 2));
    m_reference->clear();
    refresh();
    focusAmountSoon();
}

void PaymentDialog::setBusy(bool busy)
{
    m_busy = busy;
    m_complete->setText(busy ? QStringLiteral("Completing…") : QStringLiteral("Complete (Enter)"));
    refresh();
}

bool PaymentDialog::isValid() const
{
    const amounts::Reading amount = m_input->reading();
    if (m_busy || !amount.ok() || m_methods.isEmpty())
        return false;
    if (selectedType() == QLatin1String("cash"))
        return amounts::covers(*amount.value, m_due); // at the cents shown: 8.12 pays 8.120000000000001
    return selectedType() != QLatin1String("mobile_money");
}

bool PaymentDialog::needsConfirmation(double tendered, double due)
{
    return tendered > qMax(due * 10, due + 10000);
}

void PaymentDialog::refresh()
{
    if (m_panel && m_panel->isVisible())
        return; // the panel owns the dialog until Back
    const QString type = selectedType();
    m_dueLabel->setText(m_money(m_due));
    for (int i = 0; i < m_methodButtons.size(); ++i) {
        m_methodButtons[i]->setProperty("active", i == m_selected);
        ui::repolish(m_methodButtons[i]);
    }
    const bool mobile = type == QLatin1String("mobile_money");
    const bool cash = type == QLatin1String("cash");
    m_amountLabel->setVisible(!mobile);
    m_amount->setVisible(!mobile);
    m_amountLabel->setText(cash ? QStringLiteral("Cash Tendered") : QStringLiteral("Amount"));
    m_amount->setPlaceholderText(QString::number(qMax(0.0, m_due), 'f', 2));
    m_referenceBox->setVisible(!cash && type != QLatin1String("card") && !mobile);
    const double tendered = m_input->reading().value.value_or(0);
    m_changeBox->setVisible(cash && amounts::covers(tendered, m_due) && tendered > 0);
    // Change in whole cents: 8.12 for 8.120000000000001 gives 0.00, never -0.00.
    m_change->setText(m_money(double(qMax<qint64>(0, amounts::cents(tendered) - amounts::cents(m_due))) / 100.0));

    m_complete->setVisible(!mobile);
    m_mpesa->setVisible(mobile);
    m_complete->setEnabled(isValid());
}

void PaymentDialog::complete()
{
    if (!isVisible() || !isValid())
        return;
    const double amount = *m_input->reading().value;
    if (selectedType() == QLatin1String("cash") && needsConfirmation(amount, m_due) && m_askedFor != m_amount->text()) {
        // Asked once; the same amount confirmed by the next press completes. Typing clears it.
        m_askedFor = m_amount->text();
        m_amountProblem->setText(QStringLiteral("Change of %1 — check the amount. Press Complete again to confirm.")
                                     .arg(m_money(amount - m_due)));
        m_amountProblem->show();
        return;
    }
    m_askedFor.clear();
    const QList<PaymentEntry> payments = {PaymentEntry{selectedType(), amount, m_reference->text()}};
    m_amount->clear();
    m_reference->clear();
    emit completed(payments);
}

void PaymentDialog::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        if (m_panel && m_panel->isVisible())
            return; // the panel's own field and buttons take Enter
        if (selectedType() == QLatin1String("mobile_money"))
            enterMpesa();
        else
            complete();
        return;
    }
    if (key >= Qt::Key_1 && key <= Qt::Key_9 && !qobject_cast<QLineEdit*>(QApplication::focusWidget())) {
        selectMethod(key - Qt::Key_1);
        return;
    }
    ModalDialog::keyPressEvent(event);
}

void PaymentDialog::enterMpesa()
{
    if (!m_panel || !isVisible() || selectedType() != QLatin1String("mobile_money") || m_panel->isVisible())
        return;
    m_hiddenByPanel.clear();
    for (QWidget* w : m_paymentFields)
        if (w->isVisible()) {
            m_hiddenByPanel << w;
            w->hide();
        }
    m_mpesa->hide();
    m_complete->hide();
    m_panel->show();
    m_panel->start(m_due);
}

void PaymentDialog::leaveMpesa()
{
    if (!m_panel || !m_panel->isVisible())
        return;
    m_panel->abandon();
    m_panel->hide();
    for (QWidget* w : m_hiddenByPanel)
        w->show();
    m_hiddenByPanel.clear();
    refresh();
    focusAmountSoon();
}

void PaymentDialog::setMpesaLedger(MpesaLedger ledger)
{
    if (m_panel)
        m_panel->setLedger(std::move(ledger));
}

void PaymentDialog::hideEvent(QHideEvent* event)
{
    // A prompt that is out is money that may move: closing the dialog (Escape, Cancel, a click
    // outside) leaves the wait running and its answer still arrives. Otherwise the panel goes.
    if (m_panel && m_panel->isVisible() && m_panel->waiting())
        m_panel->dialogClosed();
    else
        leaveMpesa();
    ModalDialog::hideEvent(event);
}

} // namespace kovira
