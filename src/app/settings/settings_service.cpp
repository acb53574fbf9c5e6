#include "app/settings/settings_service.h"

namespace kovira {

SettingsService::SettingsService(ConnectionAccessor& connection, SecretStore& secrets)
    : m_connection(connection), m_secrets(secrets)
{
}

std::optional<QString> SettingsService::getSetting(const QString& key)
{
    const auto row = m_connection.get().selectOne(QStringLiteral("SELECT value FROM settings WHERE key = $1"), {key});
    if (!row)
        return std::nullopt;
    const auto value = settings::fromStored(key, row->text(u"value"), m_secrets);
    if (!value || value->isEmpty())
        return std::nullopt;
    return value;
}

void SettingsService::updateSetting(const QString& key, const QString& value)
{
    m_connection.get().execute(settings::kUpsertSql, {key, settings::toStored(key, value, m_secrets)});
}

SqlRows SettingsService::getAllSettings()
{
    SqlRows rows = m_connection.get().select(QStringLiteral("SELECT * FROM settings ORDER BY id"));
    for (SqlRow& row : rows) {
        const QString key = row.text(u"key");
        if (!settings::isSecretKey(key))
            continue;
        QVariantList values = row.values();
        const qsizetype i = row.columns().indexOf(QStringLiteral("value"));
        values[i] = settings::fromStored(key, row.text(u"value"), m_secrets).value_or(QString());
        row = SqlRow(std::make_shared<const QStringList>(row.columns()), values);
    }
    return rows;
}

} // namespace kovira
