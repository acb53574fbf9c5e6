#include "app/common/setting_values.h"

#include "host/secret_store.h"

namespace kovira::settings {

const QString kUpsertSql =
    QStringLiteral("INSERT INTO settings (key, value, updated_at) VALUES ($1, $2, CURRENT_TIMESTAMP) "
                   "ON CONFLICT(key) DO UPDATE SET value = excluded.value, updated_at = CURRENT_TIMESTAMP");

void store(const Database& db, SecretStore& secrets, const QString& key, const QString& value)
{
    db.execute(kUpsertSql, {key, toStored(key, value, secrets)});
}

const Settings& facadeDefaults()
{
    static const Settings defaults = {
        {QStringLiteral("business_name"), QStringLiteral("My Store")},
        {QStringLiteral("currency_symbol"), QStringLiteral("KES")},
        {QStringLiteral("tax_enabled"), QStringLiteral("0")},
        {QStringLiteral("tax_rate"), QStringLiteral("16")},
        {QStringLiteral("tax_name"), QStringLiteral("VAT")},
        {QStringLiteral("receipt_header"), QString()},
        {QStringLiteral("receipt_footer"), QString()},
        {QStringLiteral("low_stock_threshold"), QStringLiteral("5")},
        {QStringLiteral("allow_negative_stock"), QStringLiteral("0")},
        {QStringLiteral("printer_type"), QStringLiteral("none")},
        {QStringLiteral("printer_name"), QString()},
        {QStringLiteral("thermal_paper_width"), QStringLiteral("80")},
        {QStringLiteral("open_drawer_on_sale"), QStringLiteral("yes")},
        {QStringLiteral("mpesa_environment"), QStringLiteral("sandbox")},
        {QStringLiteral("mpesa_consumer_key"), QString()},
        {QStringLiteral("mpesa_consumer_secret"), QString()},
        {QStringLiteral("mpesa_shortcode"), QString()},
        {QStringLiteral("mpesa_passkey"), QString()},
        {QStringLiteral("mpesa_relay_url"), QString()},
        {QStringLiteral("mpesa_account_ref"), QStringLiteral("Kovira POS")},
        {QStringLiteral("mpesa_callback_url"), QString()},
    };
    return defaults;
}

bool isSecretKey(const QString& key)
{
    return key == QLatin1String("mpesa_consumer_secret") || key == QLatin1String("mpesa_passkey") ||
           key == QLatin1String("pin_lookup_key");
}

QString toStored(const QString& key, const QString& value, SecretStore& secrets)
{
    // An empty secret stays empty so "not configured" is visible without the key.
    if (!isSecretKey(key) || value.isEmpty())
        return value;
    return secrets.protect(value);
}

std::optional<QString> fromStored(const QString& key, const QString& stored, SecretStore& secrets)
{
    if (!isSecretKey(key))
        return stored;
    return secrets.unprotect(stored);
}

} // namespace kovira::settings
