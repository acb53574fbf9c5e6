#pragma once

#include "app/payments/mpesa.h"

#include <QObject>
#include <QPointer>

class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

namespace kovira {

// The till's side of the M-Pesa relay: a token, the prompt, then the result fetched every few
// seconds until a definite answer (a ResultCode). Everything is asynchronous; each request has a
// limit on its whole answer, in time and in size. An HTTP error, a malformed answer or one
// without a ResultCode is "no answer yet", never a refusal. One wait runs at a time; after a
// cancel or a timeout the same checkout (or one kept from earlier, resume()) can be checked
// again, so a customer who paid late is never lost.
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
    // Takes up a checkout sent earlier (kept in the database) and fetches its result once.
    void resume(const mpesa::Config& config, const QString& checkout, const QString& phone, double due);
    QString checkout() const { return m_checkout; }

    static constexpr qint64 kMaxAnswerBytes = 64 * 1024;
    bool canCheckAgain() const { return !m_checkout.isEmpty() && !m_running; }
    bool running() const { return m_running; }

signals:
    void attempt(int number);
    // The relay accepted the prompt: from now on the customer may pay.
    void promptAccepted(const QString& checkout);
    void succeeded(const mpesa::Result& result);
    // `definite`: the relay said the payment will not come (cancelled, failed); otherwise the
    // payment is still in doubt and can be checked again.
    void failed(const QString& error, bool definite);

private:
    QNetworkReply* post(const QString& path, const QJsonObject& body);
    QNetworkReply* getResult();
    void onToken(QNetworkReply* reply, int run);
    void onPrompt(QNetworkReply* reply, int run);
    void poll(int run);
    void onResult(QNetworkReply* reply, int run, bool once);
    void fail(const QString& error, bool definite = false);
    QNetworkReply* bounded(QNetworkReply* reply);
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
