#include "app/services/setup_service.h"

#include "app/data/host_commands.h"
#include "app/services/app_services.h"
#include "host/error.h"

namespace kovira {

SessionRecord finishSetup(AppServices& app, const SetupRecord& r)
{
    auto hash = [&](const QString& secret) {
        return invokeCommand(app.host(), QStringLiteral("hash_password"), {{"password", secret}}).toString();
    };
    const QString passwordHash = hash(r.password);
    const std::optional<QString> pinHash = r.pin_code.isEmpty() ? std::nullopt : std::optional(hash(r.pin_code));

    SessionRecord session;
    SettingsService& settings = app.services().settingsService();
    app.connection().get().transaction([&] {
        const qint64 id = app.users().createUser(
            NewUser{r.username, passwordHash, r.full_name, QStringLiteral("owner"), r.email, r.phone,
                    r.avatar_color.isEmpty() ? QStringLiteral("#0d9488") : r.avatar_color, pinHash});
        const auto row = app.users().getUserById(id);
        if (!row)
            throw Error(QStringLiteral("the new owner account could not be read back"));
        session = SessionRecord::fromUserRow(*row);
        if (!r.business_name.isEmpty())
            settings.updateSetting(QStringLiteral("business_name"), r.business_name);
        if (!r.currency.isEmpty())
            settings.updateSetting(QStringLiteral("currency"), r.currency);
        if (!r.currency_symbol.isEmpty())
            settings.updateSetting(QStringLiteral("currency_symbol"), r.currency_symbol);
        settings.updateSetting(QStringLiteral("business_tax_id"), r.business_tax_id);
        settings.updateSetting(QStringLiteral("setup_completed"), QStringLiteral("true"));
    });
    return session;
}

} // namespace kovira
