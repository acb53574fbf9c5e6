/*
 * Completes first-run setup: it prepares the password and PIN hashes, then creates the owner and
 * stores the business settings in one transaction. The completed flag is written in that same
 * transaction, so it cannot be set without an owner.
 */
#include "app/services/setup_service.h"
#include "app/common/setting_keys.h"

#include "app/data/host_commands.h"
#include "app/services/app_services.h"
#include "host/error.h"
#include "host/host.h"

namespace kovira {

SessionRecord finishSetup(AppServices& app, const SetupRecord& r)
{
    auto hash = [&](const QString& secret) {
        return invokeCommand(app.host(), QStringLiteral("hash_password"), {{QStringLiteral("password"), secret}})
            .toString();
    };
    const QString passwordHash = hash(r.password);
    // The PIN yields both a hash and a lookup value; without a PIN the hash is absent and the
    // lookup is empty.
    const std::optional<PinSecret> pin =
        r.pin_code.isEmpty() ? std::nullopt : std::optional(app.auth().pinSecret(r.pin_code));

    SessionRecord session;
    const Database db = app.connection().get();
    const auto set = [&](const QString& key, const QString& value) {
        settings::store(db, app.host().secrets(), key, value);
    };
    db.transaction([&] {
        const qint64 id = app.users().createFirstOwner(
            NewUser{r.username, passwordHash, r.full_name, QStringLiteral("owner"), r.email, r.phone,
                    r.avatar_color.isEmpty() ? QStringLiteral("#0d9488") : r.avatar_color,
                    pin ? std::optional(pin->hash) : std::nullopt, pin ? pin->lookup : QString()});
        // The session is built from the stored row rather than the form. A missing row throws,
        // which also undoes the insert.
        const auto row = app.users().getUserById(id);
        if (!row)
            throw Error(QStringLiteral("the new owner account could not be read back"));
        session = SessionRecord::forUser(row->user);
        // Blank fields write no row, so readers fall back to the default. The tax id is stored
        // even when blank.
        if (!r.business_name.isEmpty())
            set(settings::businessName.key(), r.business_name);
        if (!r.currency.isEmpty())
            set(QStringLiteral("currency"), r.currency);
        if (!r.currency_symbol.isEmpty())
            set(settings::currencySymbol.key(), r.currency_symbol);
        set(QStringLiteral("business_tax_id"), r.business_tax_id);
        set(settings::setupCompleted.key(), QStringLiteral("true"));
    });
    return session;
}

} // namespace kovira
