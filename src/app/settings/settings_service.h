#pragma once

#include "app/common/setting_values.h"
#include "app/data/connection.h"

namespace kovira {

class Access;
class AuditService;
class SecretStore;

// Access to the settings table: single keys, and the Settings screen's whole set.
class SettingsService
{
public:
    SettingsService(ConnectionAccessor& connection, SecretStore& secrets, Access& access, AuditService& audit);

    // Saves the screen's set for a user holding `settings:manage`: only the keys whose value
    // changed are written, in one transaction, with one `settings:updated` audit entry naming
    // them (never a value). Answers those keys; throws Error and leaves every stored value as it
    // was on failure.
    QStringList saveSettings(qint64 userId, const Settings& values);

    // The value, or nothing when the row is missing, its value is empty, or a protected value
    // cannot be opened.
    std::optional<QString> getSetting(const QString& key);
    // Every row with all its columns; protected values handed over in plain form.
    SqlRows getAllSettings();

private:
    ConnectionAccessor& m_connection;
    SecretStore& m_secrets;
    Access& m_access;
    AuditService& m_audit;
};

} // namespace kovira
