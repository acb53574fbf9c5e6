#pragma once

#include "app/payments/mpesa.h"
#include "app/sales/mpesa_service.h"

#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;

namespace kovira {

class RelayClient;

// Where the panel keeps the payments it asks for (the database, through the till's screen).
struct MpesaLedger
{
    // The relay accepted a prompt for the cart on the till.
    std::function<void(const QString& checkout, const QString& phone, double due)> sent;
    // The relay reports the payment: empty when it may pay for the sale, else why not.
    std::function<QString(const mpesa::Result& result)> confirmed;
    // A definite refusal.
    std::function<void(const QString& checkout, const QString& text)> failed;
    // The cashier walked away from a wait that has no answer yet.
    std::function<void(const QString& checkout)> leftInDoubt;
    // A prompt sent earlier for the cart now on the till, not yet settled.
    std::function<std::optional<MpesaCheckout>()> openForCart;
};

// The M-Pesa part of the payment dialog: the phone number, the prompt, the wait for the
// customer's PIN, and the outcome. Reports the confirmed payment, or Back.
class MpesaPanel : public QWidget
{
    Q_OBJECT
public:
    MpesaPanel(std::function<mpesa::ConfigReading()> config,
               std::function<QString(double)> money,
               RelayClient* client,
               QWidget* parent = nullptr);

    // Shows the idle state for `due`; a wait still under way is abandoned.
    void start(double due);
    // The cart changed: before a prompt is sent the panel asks for the new amount.
    void setAmountDue(double due);
    // The payment dialog closed: a prompt that is out keeps being asked about (its answer still
    // arrives through paid()), and is recorded as left in doubt.
    void dialogClosed();
    // Stops asking (the till goes away); what is out stays in the ledger.
    void abandon();
    // A prompt is out and not yet answered.
    bool waiting() const;
    QString state() const; // idle, pushing, polling, success, error
    void setLedger(MpesaLedger ledger) { m_ledger = std::move(ledger); }

signals:
    void back();
    void paid(const kovira::mpesa::Result& result);

private:
    void send();
    void showError(const QString& text);
    void onFailed(const QString& text, bool definite);
    void onPaid(const mpesa::Result& result);
    void checkAgain();

    std::function<mpesa::ConfigReading()> m_config;
    std::function<QString(double)> m_money;
    RelayClient* m_client;
    MpesaLedger m_ledger;
    std::optional<MpesaCheckout> m_resumable; // kept from earlier, checked with "Check again"
    QString m_checkout;                       // the prompt the panel last waited on
    double m_due = 0;
    QString m_phone;
    QStackedWidget* m_stack;
    QWidget* m_idle;
    QWidget* m_pushing;
    QWidget* m_polling;
    QWidget* m_success;
    QWidget* m_error;
    QLabel* m_idleAmount;
    QLineEdit* m_phoneField;
    QPushButton* m_send;
    QLabel* m_pushingTo;
    QLabel* m_waiting;
    QLabel* m_waitingOn;
    QLabel* m_elapsed;
    QLabel* m_receipt;
    QLabel* m_receivedFrom;
    QLabel* m_errorText;
    QPushButton* m_checkAgain;
};

} // namespace kovira
