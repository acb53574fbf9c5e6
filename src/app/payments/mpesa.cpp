/*
 * Turns the stored M-Pesa settings and what was typed at the till into the parts of a payment
 * prompt. readConfig() gathers and checks the settings, normalisePhone() shapes the number, and
 * stkPayload() joins them with the amount and a time stamp into the JSON body. These functions
 * keep no state, so the result depends on what the caller passes in.
 */
#include "app/payments/mpesa.h"

#include "app/common/setting_keys.h"

#include "host/net_rules.h"

#include <QUrl>

#include <cmath>

namespace kovira::mpesa {

QString Config::callback() const
{
    // The slash is added here because readConfig() has taken a trailing one off relay_url.
    return callback_url.isEmpty() ? relay_url + QStringLiteral("/callback") : callback_url;
}

bool safeRelayUrl(const QString& url)
{
    return net::secureOrLoopback(QUrl(url, QUrl::StrictMode));
}

ConfigReading readConfig(const std::function<std::optional<QString>(const QString&)>& setting)
{
    auto value = [&setting](const settings::Key& key) { return setting(key.key()).value_or(QString()).trimmed(); };
    Config c;
    c.relay_url = value(settings::mpesaRelayUrl);
    // Paths are appended with their own leading slash, so one left here would be doubled.
    if (c.relay_url.endsWith(u'/'))
        c.relay_url.chop(1);
    c.consumer_key = value(settings::mpesaConsumerKey);
    c.consumer_secret = value(settings::mpesaConsumerSecret);
    c.shortcode = value(settings::mpesaShortcode);
    c.passkey = value(settings::mpesaPasskey);
    // Account reference, callback address and environment may be missing, since each has a
    // fallback.
    if (c.relay_url.isEmpty() || c.consumer_key.isEmpty() || c.consumer_secret.isEmpty() || c.shortcode.isEmpty() ||
        c.passkey.isEmpty())
        return {std::nullopt, kNotConfigured};
    // The consumer secret and the passkey travel to the relay: never in the clear over a network.
    if (!safeRelayUrl(c.relay_url))
        return {std::nullopt, QStringLiteral("The M-Pesa relay address must start with https:// (plain http only "
                                             "for a relay on this computer). Go to Settings → M-Pesa to correct it.")};
    if (const QString ref = value(settings::mpesaAccountRef); !ref.isEmpty())
        c.account_ref = ref;
    c.callback_url = value(settings::mpesaCallbackUrl);
    // Anything but the exact lower-case word, an empty setting included, means sandbox.
    c.environment =
        value(settings::mpesaEnvironment) == QLatin1String("live") ? QStringLiteral("live") : QStringLiteral("sandbox");
    return {c, {}};
}

QString phoneFieldText(const QString& typed)
{
    QString out;
    // isDigit() also accepts digits of other scripts; the bound at 128 leaves just 0 to 9.
    for (const QChar ch : typed)
        if (ch.isDigit() && ch.unicode() < 128)
            out.append(ch);
        else if (ch == u'+' || ch == u' ')
            out.append(ch);
    return out;
}

QString normalisePhone(const QString& typed)
{
    QString p = typed;
    p.remove(u' ');
    // "0700 000 000" becomes "254700000000", while "700000000" stays as typed.
    if (p.startsWith(u'0'))
        p = QStringLiteral("254") + p.mid(1);
    if (p.startsWith(u'+'))
        p.remove(0, 1);
    return p;
}

QString timestamp(const QDateTime& localTime)
{
    return localTime.toLocalTime().toString(QStringLiteral("yyyyMMddHHmmss"));
}

QString password(const QString& shortcode, const QString& passkey, const QString& stamp)
{
    // The stamp must be the very text sent as Timestamp, which is why stkPayload() uses one value
    // for both.
    return QString::fromLatin1((shortcode + passkey + stamp).toUtf8().toBase64());
}

qint64 promptAmount(double due)
{
    // Cents first, so 116.000000001 from adding up lines is not asked as 117.
    const double cents = std::round(due * 100);
    // 115.9984 rounds to 11600 cents and gives 116; 116.20 is 11620 cents and gives 117.
    return qint64(std::ceil(cents / 100));
}

QJsonObject stkPayload(const Config& c, const QString& phone, double due, const QString& stamp)
{
    // The account reference is cut to 12 characters; the default has 10 and fits whole.
    return QJsonObject{
        {QStringLiteral("BusinessShortCode"), c.shortcode},
        {QStringLiteral("Password"), password(c.shortcode, c.passkey, stamp)},
        {QStringLiteral("Timestamp"), stamp},
        {QStringLiteral("TransactionType"), QStringLiteral("CustomerPayBillOnline")},
        {QStringLiteral("Amount"), promptAmount(due)},
        {QStringLiteral("PartyA"), phone},
        {QStringLiteral("PartyB"), c.shortcode},
        {QStringLiteral("PhoneNumber"), phone},
        {QStringLiteral("CallBackURL"), c.callback()},
        {QStringLiteral("AccountReference"), c.account_ref.left(12)},
        {QStringLiteral("TransactionDesc"), QStringLiteral("POS Payment")},
    };
}

} // namespace kovira::mpesa
