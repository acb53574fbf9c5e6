#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <functional>
#include <optional>

namespace kovira::mpesa {

// What a prompt needs, read from the settings each time one is sent.
struct Config
{
    QString relay_url; // one trailing "/" removed
    QString consumer_key;
    QString consumer_secret;
    QString shortcode;
    QString passkey;
    QString account_ref = QStringLiteral("Kovira POS");
    QString callback_url; // empty: the relay's "/callback"
    QString environment = QStringLiteral("sandbox");

    QString callback() const;
};

inline const QString kNotConfigured = QStringLiteral("M-Pesa is not configured. Go to Settings → M-Pesa to set up.");

// Reads the configuration through `setting` (plain values of the protected keys; an empty value
// counts as missing). Answers the configuration, or the text to show: not configured, or a relay
// address the consumer secret and passkey must not travel to.
struct ConfigReading
{
    std::optional<Config> config;
    QString error;
};
ConfigReading readConfig(const std::function<std::optional<QString>(const QString&)>& setting);

// The relay must be https://, or plain http on this machine (127.0.0.1, ::1, localhost).
bool safeRelayUrl(const QString& url);

// Only digits, "+" and blanks stay in the phone field.
QString phoneFieldText(const QString& typed);
// Blanks removed, a leading "0" made "254", a leading "+" removed; nothing else is added.
QString normalisePhone(const QString& typed);
// 14 digits of local time: yyyyMMddHHmmss.
QString timestamp(const QDateTime& localTime);
// Base64 of the short code, the passkey and the timestamp.
QString password(const QString& shortcode, const QString& passkey, const QString& timestamp);
// The amount due rounded up to a whole shilling (115.9984 → 116), as Daraja takes it.
qint64 promptAmount(double due);
// The STK push request Daraja expects.
QJsonObject stkPayload(const Config& config, const QString& phone, double due, const QString& timestamp);

struct Result
{
    QString checkout; // the CheckoutRequestID it answers
    QString receipt;
    QString phone;
    double amount = 0;
    bool amountReported = false; // false: the callback named no amount
};

} // namespace kovira::mpesa
