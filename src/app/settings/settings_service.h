#pragma once

#include "app/data/connection.h"
#include "app/settings/setting_values.h"

namespace kovira {

class SecretStore;

// Single-key access to the settings table.
class SettingsService
{
public:
    SettingsService(ConnectionAccessor& connection, SecretStore& secrets);

    // The value, or nothing when the row is missing, its value is empty, or a protected value
    // cannot be opened.
    std::optional<QString> getSetting(const QString& key);
    void updateSetting(const QString& key, const QString& value);
    // Every row with all its columns; protected values handed over in plain form.
    SqlRows getAllSettings();

private:
    ConnectionAccessor& m_connection;
    SecretStore& m_secrets;
};

} // namespace kovira
