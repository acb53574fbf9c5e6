#include "app/payments/relay_client.h"

#include "host/clock.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>
#include <QUrl>

namespace kovira {

namespace {

int statusOf(QNetworkReply* reply)
{
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

std::optional<QJsonObject> jsonOf(const QByteArray& body)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return doc.object();
}

QString textOf(const QJsonObject& o, const char* key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isString() ? v.toString() : QString();
}

} // namespace

RelayClient::RelayClient(int pollIntervalMs, int attempts, int requestTimeoutMs, QObject* parent)
    : QObject(parent), m_network(new QNetworkAccessManager(this)), m_timer(new QTimer(this)),
      m_interval(pollIntervalMs), m_attempts(attempts), m_timeout(requestTimeoutMs)
{
    m_timer->setSingleShot(true);
}

RelayClient::~RelayClient()
{
    abandon();
}

QNetworkReply* RelayClient::post(const QString& path, const QJsonObject& body)
{
    QNetworkRequest request(QUrl(m_config.relay_url + path));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setTransferTimeout(m_timeout);
    return m_network->post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
}

QNetworkReply* RelayClient::getResult()
{
    QNetworkRequest request(QUrl(m_config.relay_url + QStringLiteral("/result/") +
                                 QString::fromLatin1(QUrl::toPercentEncoding(m_checkout))));
    request.setTransferTimeout(m_timeout);
    return m_network->get(request);
}

void RelayClient::requestPayment(const mpesa::Config& config, const QString& phone, double due)
{
    abandon();
    const int run = ++m_run;
    m_running = true;
    m_config = config;
    m_phone = phone;
    m_due = due;
    m_checkout.clear();
    m_attempt = 0;
    // A fresh token for every prompt.
    m_reply = post(QStringLiteral("/token"), {{QStringLiteral("consumer_key"), config.consumer_key},
                                              {QStringLiteral("consumer_secret"), config.consumer_secret},
                                              {QStringLiteral("environment"), config.environment}});
    QNetworkReply* reply = m_reply;
    connect(reply, &QNetworkReply::finished, this, [this, reply, run] { onToken(reply, run); });
}

void RelayClient::onToken(QNetworkReply* reply, int run)
{
    reply->deleteLater();
    if (run != m_run)
        return;
    const int status = statusOf(reply);
    if (status == 0) // no answer at all: the connection failed or timed out
        return fail(QStringLiteral("Could not reach the M-Pesa relay: ") + reply->errorString());
    if (status < 200 || status > 299)
        return fail(QStringLiteral("Token fetch failed: %1").arg(status));
    const QJsonObject body = jsonOf(reply->readAll()).value_or(QJsonObject());
    const QString token = textOf(body, "access_token");
    if (token.isEmpty()) {
        const QString error = textOf(body, "error");
        return fail(error.isEmpty() ? QStringLiteral("No access token returned") : error);
    }
    const QString stamp = mpesa::timestamp(clock().now());
    m_reply = post(QStringLiteral("/stkpush"),
                   {{QStringLiteral("access_token"), token},
                    {QStringLiteral("environment"), m_config.environment},
                    {QStringLiteral("payload"), mpesa::stkPayload(m_config, m_phone, m_due, stamp)}});
    QNetworkReply* next = m_reply;
    connect(next, &QNetworkReply::finished, this, [this, next, run] { onPrompt(next, run); });
}

void RelayClient::onPrompt(QNetworkReply* reply, int run)
{
    reply->deleteLater();
    if (run != m_run)
        return;
    const int status = statusOf(reply);
    if (status == 0)
        return fail(QStringLiteral("Could not reach the M-Pesa relay: ") + reply->errorString());
    const std::optional<QJsonObject> body = jsonOf(reply->readAll());
    if (status < 200 || status > 299) {
        const QString message = body ? textOf(*body, "errorMessage") : QString();
        const QString error = body ? textOf(*body, "error") : QString();
        return fail(!message.isEmpty() ? message
                    : !error.isEmpty() ? error
                                       : QStringLiteral("STK push failed (%1)").arg(status));
    }
    if (!body)
        return fail(QStringLiteral("Failed to initiate payment"));
    if (textOf(*body, "ResponseCode") != QLatin1String("0")) {
        const QString description = textOf(*body, "ResponseDescription");
        const QString customer = textOf(*body, "CustomerMessage");
        return fail(!description.isEmpty() ? description
                    : !customer.isEmpty()  ? customer
                                           : QStringLiteral("STK push rejected"));
    }
    m_checkout = textOf(*body, "CheckoutRequestID");
    if (m_checkout.isEmpty())
        return fail(QStringLiteral("Failed to initiate payment"));
    m_timer->disconnect(this);
    connect(m_timer, &QTimer::timeout, this, [this, run] { poll(run); });
    m_timer->start(m_interval);
}

void RelayClient::poll(int run)
{
    if (run != m_run)
        return;
    ++m_attempt;
    emit attempt(m_attempt);
    if (run != m_run) // cancelled from the attempt report
        return;
    m_reply = getResult();
    QNetworkReply* reply = m_reply;
    connect(reply, &QNetworkReply::finished, this, [this, reply, run] { onResult(reply, run, false); });
}

void RelayClient::onResult(QNetworkReply* reply, int run, bool once)
{
    reply->deleteLater();
    if (run != m_run)
        return;
    // A failed request, a hung one (its time limit) or a body that is not JSON is one more try.
    const std::optional<QJsonObject> body = statusOf(reply) == 0 ? std::nullopt : jsonOf(reply->readAll());
    if (body && !body->value(QStringLiteral("pending")).toBool()) {
        const QJsonValue code = body->value(QStringLiteral("ResultCode"));
        if (code.isDouble() && code.toDouble() == 0)
            return succeed(*body);
        const QString description = textOf(*body, "ResultDesc");
        m_checkout.clear(); // a definite answer: asking again would only repeat it
        return fail(description.isEmpty() ? QStringLiteral("Payment cancelled or failed") : description);
    }
    if (once)
        return fail(body ? QStringLiteral("The customer has not paid yet. Check again in a moment.")
                         : QStringLiteral("Could not reach the M-Pesa relay. Check again in a moment."));
    if (m_attempt >= m_attempts)
        return fail(QStringLiteral("Payment timed out. Ask the customer to try again."));
    m_timer->start(m_interval);
}

void RelayClient::succeed(const QJsonObject& body)
{
    mpesa::Result r;
    r.amount = m_due;
    r.phone = m_phone;
    const QJsonArray items =
        body.value(QStringLiteral("CallbackMetadata")).toObject().value(QStringLiteral("Item")).toArray();
    for (const QJsonValue& v : items) {
        const QJsonObject item = v.toObject();
        const QString name = item.value(QStringLiteral("Name")).toString();
        const QJsonValue value = item.value(QStringLiteral("Value"));
        if (name == QLatin1String("MpesaReceiptNumber"))
            r.receipt = value.toVariant().toString();
        else if (name == QLatin1String("PhoneNumber"))
            r.phone = value.toVariant().toString();
        else if (name == QLatin1String("Amount") && value.isDouble())
            r.amount = value.toDouble();
    }
    m_running = false;
    ++m_run;
    m_checkout.clear(); // paid: nothing left to check
    emit succeeded(r);
}

void RelayClient::fail(const QString& error)
{
    m_running = false;
    ++m_run;
    emit failed(error);
}

void RelayClient::cancel()
{
    if (!m_running)
        return;
    abandon();
    emit failed(QStringLiteral("Payment cancelled by cashier"));
}

void RelayClient::abandon()
{
    ++m_run;
    m_running = false;
    m_timer->stop();
    if (m_reply)
        m_reply->abort();
}

void RelayClient::checkAgain()
{
    if (!canCheckAgain())
        return;
    const int run = ++m_run;
    m_running = true;
    m_reply = getResult();
    QNetworkReply* reply = m_reply;
    connect(reply, &QNetworkReply::finished, this, [this, reply, run] { onResult(reply, run, true); });
}

} // namespace kovira
