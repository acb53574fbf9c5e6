#pragma once

#include "app/payments/mpesa.h"

#include <QObject>
#include <QPointer>

class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

namespace kovira {

// The till's side of the M-Pesa relay: a token, the prompt, then the result fetched every few
// seconds until it ends. Everything is asynchronous and every request has a time limit; one wait
// runs at a time. After a cancel or a timeout the same checkout can be checked once more, so a
// customer who paid late is never lost.
class RelayClient : public QObject
{
    Q_OBJECT
public:
    explicit RelayClient(int pollIntervalMs = 3000,
                         int attempts = 40,
                         int requestTimeoutMs = 15000,
                         QObject* parent = nullptr);
    ~RelayClient() override;

    void requestPayment(const mpesa::Config& config, const QString& phone, double due);
    // Ends the wait: nothing still under way is acted upon. Reports "Payment cancelled by cashier".
    void cancel();
    // Abandons the wait without a report (the payment dialog closed).
    void abandon();
    // One more fetch of the last checkout's result (after a cancel or a timeout).
    void checkAgain();
    bool canCheckAgain() const { return !m_checkout.isEmpty() && !m_running; }
    bool running() const { return m_running; }

signals:
    void attempt(int number);
    void succeeded(const mpesa::Result& result);
    void failed(const QString& error);

private:
    QNetworkReply* post(const QString& path, const QJsonObject& body);
    QNetworkReply* getResult();
    void onToken(QNetworkReply* reply, int run);
    void onPrompt(QNetworkReply* reply, int run);
    void poll(int run);
    void onResult(QNetworkReply* reply, int run, bool once);
    void fail(const QString& error);
    void succeed(const QJsonObject& body);

    QNetworkAccessManager* m_network;
    QTimer* m_timer;
    int m_interval;
    int m_attempts;
    int m_timeout;
    int m_run = 0;
    bool m_running = false;
    int m_attempt = 0;
    mpesa::Config m_config;
    QString m_phone;
    double m_due = 0;
    QString m_checkout;
    QPointer<QNetworkReply> m_reply;
};

} // namespace kovira
