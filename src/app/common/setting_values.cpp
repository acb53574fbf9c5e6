/*
 * Turns setting values into what the settings table holds and back again, and supplies values for
 * keys that have no row. Writes pass through toStored, which seals secret keys before the upsert;
 * readers open them with fromStored. Both ask isSecretKey, so a key added there once it already
 * has a plain row would be handed to unprotect unsealed.
 */
#include "app/common/setting_values.h"

#include "app/common/setting_keys.h"

#include "host/secret_store.h"

namespace kovira::settings {

const QString kUpsertSql =
    QStringLiteral("INSERT INTO settings (key, value, updated_at) VALUES ($1, $2, CURRENT_TIMESTAMP) "
                   "ON CONFLICT(key) DO UPDATE SET value = excluded.value, updated_at = CURRENT_TIMESTAMP");

void store(const Database& db, SecretStore& secrets, const QString& key, const QString& value)
{
    // The value is sealed before the statement runs, so a protect that throws leaves the existing
    // row untouched.
    db.execute(kUpsertSql, {key, toStored(key, value, secrets)});
}

const Settings& facadeDefaults()
{
    static const Settings defaults = [] {
        Settings d;
        // A key left out of this list, such as tax_rate_e, is absent from the map, and reading it
        // through its Key still gives that Key's own fallback.
        for (const Key* k : {&businessName,
                             &currencySymbol,
                             &taxEnabled.setting,
                             &taxRate,
                             &taxName,
                             &receiptHeader,
                             &receiptFooter,
                             &lowStockThreshold,
                             &allowNegativeStock.setting,
                             &printerType,
                             &printerName,
                             &thermalPaperWidth,
                             &openDrawerOnSale.setting,
                             &mpesaEnvironment,
                             &mpesaConsumerKey,
                             &mpesaConsumerSecret,
                             &mpesaShortcode,
                             &mpesaPasskey,
                             &mpesaRelayUrl,
                             &mpesaAccountRef,
                             &mpesaCallbackUrl})
            d.insert(k->key(), QString::fromLatin1(k->fallback));
        return d;
    }();
    return defaults;
}

bool isSecretKey(const QString& key)
{
    // pin_lookup_key has no Key declaration, so its spelling is repeated here.
    return key == mpesaConsumerSecret.key() || key == mpesaPasskey.key() || key == QLatin1String("pin_lookup_key");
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
