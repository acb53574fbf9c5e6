/*
 * Drives an M-Pesa payment as a chain of asynchronous requests: token, prompt, then timed fetches
 * of the result, ending in succeed() or fail(). Each step starts from the handler of the one
 * before and carries the run number it was started under. Starting, ending or abandoning a wait
 * raises m_run, so a late reply from an earlier wait is recognised and dropped. m_checkout
 * outlives an ending that leaves the payment in doubt, which is what lets checkAgain() ask once
 * more.
 */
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
    // Without an HTTP answer the attribute is unset and reads as 0, which the handlers take as "no
    // answer".
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

// Why a request was cut short by its own limits, or empty.
QString limitHit(QNetworkReply* reply)
{
    // bounded() sets this property before it aborts the request.
    return reply->property("kovira_limit").toString();
}

QString unreachable(QNetworkReply* reply)
{
    // The limit's own text goes first, because after an abort errorString() would only speak of a
    // cancelled operation.
    const QString limit = limitHit(reply);
    return limit.isEmpty() ? QStringLiteral("Could not reach the M-Pesa relay: ") + reply->errorString() : limit;
}

// The relay's ResultCode, sent as a number or as text; nothing when there is none.
std::optional<int> resultCode(const QJsonObject& body)
{
    const QJsonValue v = body.value(QStringLiteral("ResultCode"));
    if (v.isDouble())
        return int(v.toDouble());
    // " 0 " reads as 0; text that is not a whole number gives nothing, so the wait goes on.
    if (v.isString()) {
        bool ok = false;
        const int code = v.toString().trimmed().toInt(&ok);
        if (ok)
            return code;
    }
    return std::nullopt;
}

std::optional<QJsonObject> jsonOf(const QByteArray& body)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    // An array at the top level is refused like a parse error, since the callers look up named
    // fields.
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
    // The timer fires once and onResult() starts it again, so the next fetch is timed from the
    // last answer and two never overlap.
    m_timer->setSingleShot(true);
}

RelayClient::~RelayClient()
{
    abandon();
}

QNetworkReply* RelayClient::bounded(QNetworkReply* reply)
{
    // A limit on the whole answer, not only on silence: a relay trickling a byte every few
    // seconds must not keep the till waiting, nor a huge answer fill its memory.
    auto* deadline = new QTimer(reply);
    deadline->setSingleShot(true);
    // The property has to be set before abort(), which emits finished while it runs: the handler
    // reads the reason right then. The timer belongs to the reply and goes with it.
    connect(deadline, &QTimer::timeout, reply, [reply, seconds = m_timeout / 1000] {
        reply->setProperty("kovira_limit",
                           QStringLiteral("The M-Pesa relay did not answer within %1 seconds").arg(seconds));
        reply->abort();
    });
    deadline->start(m_timeout);
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64 total) {
        // total is -1 while the length is unknown, so the bytes received are tested as well.
        if (received > kMaxAnswerBytes || total > kMaxAnswerBytes) {
            reply->setProperty("kovira_limit", QStringLiteral("The M-Pesa relay's answer was too large"));
            reply->abort();
        }
    });
    return reply;
}

QNetworkReply* RelayClient::post(const QString& path, const QJsonObject& body)
{
    QNetworkRequest request(QUrl(m_config.relay_url + path));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setTransferTimeout(m_timeout);
    return bounded(m_network->post(request, QJsonDocument(body).toJson(QJsonDocument::Compact)));
}

QNetworkReply* RelayClient::getResult()
{
    // The checkout is percent-encoded so that a "/" or "?" in it stays part of the last path
    // segment.
    QNetworkRequest request(QUrl(m_config.relay_url + QStringLiteral("/result/") +
                                 QString::fromLatin1(QUrl::toPercentEncoding(m_checkout))));
    request.setTransferTimeout(m_timeout);
    return bounded(m_network->get(request));
}

void RelayClient::requestPayment(const mpesa::Config& config, const QString& phone, double due)
{
    // abandon() silences whatever an earlier wait left behind; the next line then takes a new
    // number for this one.
    abandon();
    const int run = ++m_run;
    m_running = true;
    m_config = config;
    m_phone = phone;
    m_due = due;
    // With no checkout yet, a failure before the prompt is accepted leaves nothing for
    // checkAgain() to fetch.
    m_checkout.clear();
    m_attempt = 0;
    // A fresh token for every prompt.
    m_reply = post(QStringLiteral("/token"), {{QStringLiteral("consumer_key"), config.consumer_key},
                                              {QStringLiteral("consumer_secret"), config.consumer_secret},
                                              {QStringLiteral("environment"), config.environment}});
    // The handler gets its own pointer, as m_reply may name a later request by the time it runs.
    QNetworkReply* reply = m_reply;
    connect(reply, &QNetworkReply::finished, this, [this, reply, run] { onToken(reply, run); });
}

void RelayClient::onToken(QNetworkReply* reply, int run)
{
    // Comes before the run test so that replies of abandoned waits are freed too.
    reply->deleteLater();
    if (run != m_run)
        return;
    const int status = statusOf(reply);
    if (status == 0 || !limitHit(reply).isEmpty()) // no whole answer: failed, timed out or too large
        return fail(unreachable(reply));
    if (status < 200 || status > 299)
        return fail(QStringLiteral("Token fetch failed: %1").arg(status));
    // An unreadable body becomes an empty object and ends in "No access token returned".
    const QJsonObject body = jsonOf(reply->read(kMaxAnswerBytes)).value_or(QJsonObject());
    const QString token = textOf(body, "access_token");
    if (token.isEmpty()) {
        const QString error = textOf(body, "error");
        return fail(error.isEmpty() ? QStringLiteral("No access token returned") : error);
    }
    // Taken once the token is there, so the stamp carries the time of the prompt itself.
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
    if (status == 0 || !limitHit(reply).isEmpty())
        return fail(unreachable(reply));
    const std::optional<QJsonObject> body = jsonOf(reply->read(kMaxAnswerBytes));
    // The most specific text wins: errorMessage, then error, then the bare status.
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
    // The result is fetched by this ID, so a prompt without one could not be followed.
    m_checkout = textOf(*body, "CheckoutRequestID");
    if (m_checkout.isEmpty())
        return fail(QStringLiteral("Failed to initiate payment"));
    emit promptAccepted(m_checkout);
    if (run != m_run) // abandoned from the report
        return;
    // Drops the connection made for an earlier payment; they would otherwise pile up, one for each
    // prompt.
    m_timer->disconnect(this);
    connect(m_timer, &QTimer::timeout, this, [this, run] { poll(run); });
    m_timer->start(m_interval);
}

void RelayClient::poll(int run)
{
    if (run != m_run)
        return;
    // Counted before the fetch, so the first report carries 1.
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
    // Only a ResultCode ends the wait. A failed, hung or oversized request, an HTTP error, a
    // body that is not JSON or one without a code is no answer yet: the payment stays in doubt.
    const int status = statusOf(reply);
    const bool answered = status >= 200 && status <= 299 && limitHit(reply).isEmpty();
    const std::optional<QJsonObject> body = answered ? jsonOf(reply->read(kMaxAnswerBytes)) : std::nullopt;
    // A body marked pending counts as no answer even when it also holds a ResultCode.
    const std::optional<int> code =
        body && !body->value(QStringLiteral("pending")).toBool() ? resultCode(*body) : std::nullopt;
    if (code) {
        // Zero means paid. Any other code is a definite refusal, and fail() then forgets the
        // checkout.
        if (*code == 0)
            return succeed(*body);
        QString description = textOf(*body, "ResultDesc");
        if (description.isEmpty())
            description = QStringLiteral("Payment cancelled or failed");
        return fail(description, true);
    }
    // A single check ends here without starting the timer. The text tells a relay that answered
    // without a result from one that gave no usable answer.
    if (once)
        return fail(body ? QStringLiteral("The customer has not paid yet. Check again in a moment.")
                         : QStringLiteral("No answer from the M-Pesa relay yet. Check again in a moment."));
    // With the defaults this comes after 40 waits of 3 seconds, so 120 seconds plus the time the
    // requests took. The checkout is kept for a later check.
    if (m_attempt >= m_attempts)
        return fail(QStringLiteral("Payment timed out. Ask the customer to try again."));
    m_timer->start(m_interval);
}

void RelayClient::succeed(const QJsonObject& body)
{
    mpesa::Result r;
    r.checkout = m_checkout;
    r.amount = m_due; // a callback without an Amount item: the amount due, taken as what was asked
    r.phone = m_phone;
    const QJsonArray items =
        body.value(QStringLiteral("CallbackMetadata")).toObject().value(QStringLiteral("Item")).toArray();
    for (const QJsonValue& v : items) {
        const QJsonObject item = v.toObject();
        const QString name = item.value(QStringLiteral("Name")).toString();
        const QJsonValue value = item.value(QStringLiteral("Value"));
        // Going through a variant reads the value whether it was sent as a number or as text.
        if (name == QLatin1String("MpesaReceiptNumber"))
            r.receipt = value.toVariant().toString();
        else if (name == QLatin1String("PhoneNumber"))
            r.phone = value.toVariant().toString();
        else if (name == QLatin1String("Amount")) {
            // A due of 115.50 is prompted as 116; a callback naming 116 replaces the 115.50 set
            // above.
            r.amount = value.isDouble() ? value.toDouble() : value.toString().toDouble();
            r.amountReported = true;
        }
    }
    // The state is settled before the signal, so a slot may start the next payment at once.
    m_running = false;
    ++m_run;
    m_checkout.clear(); // answered: nothing left to check
    emit succeeded(r);
}

void RelayClient::fail(const QString& error, bool definite)
{
    // As in succeed(), the signal comes last, when running() and canCheckAgain() already give
    // their new answers.
    m_running = false;
    ++m_run;
    if (definite)
        m_checkout.clear(); // asking again would only repeat it
    emit failed(error, definite);
}

void RelayClient::cancel()
{
    // Without this test a cancel after the end would report a second failure.
    if (!m_running)
        return;
    abandon();
    // Not definite: the customer may still approve a prompt already sent, so the checkout stays.
    emit failed(QStringLiteral("Payment cancelled by cashier"), false);
}

void RelayClient::abandon()
{
    // Must be raised before abort(), which runs the finished handler at once; with the old number
    // that handler would report a failure. m_checkout is left alone.
    ++m_run;
    m_running = false;
    m_timer->stop();
    if (m_reply)
        m_reply->abort();
}

void RelayClient::resume(const mpesa::Config& config, const QString& checkout, const QString& phone, double due)
{
    // Also clears m_running, without which checkAgain() would refuse.
    abandon();
    m_config = config;
    m_checkout = checkout;
    m_phone = phone;
    m_due = due;
    m_attempt = 0;
    checkAgain();
}

void RelayClient::checkAgain()
{
    // With an empty checkout, or while a wait runs, nothing is sent and no signal follows.
    if (!canCheckAgain())
        return;
    const int run = ++m_run;
    m_running = true;
    m_reply = getResult();
    QNetworkReply* reply = m_reply;
    connect(reply, &QNetworkReply::finished, this, [this, reply, run] { onResult(reply, run, true); });
}

} // namespace kovira
