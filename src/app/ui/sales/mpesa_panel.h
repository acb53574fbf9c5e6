#pragma once

#include "app/payments/mpesa.h"

#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;

namespace kovira {

class RelayClient;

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
    // Abandons a wait (the payment dialog closed).
    void abandon();
    QString state() const; // idle, pushing, polling, success, error

signals:
    void back();
    void paid(const kovira::mpesa::Result& result);

private:
    void send();
    void showError(const QString& text);

    std::function<mpesa::ConfigReading()> m_config;
    std::function<QString(double)> m_money;
    RelayClient* m_client;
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
