/*
 * Reads and saves the settings table, turning protected values into their stored form on the way
 * in and back to plain text on the way out. A save checks permission, prepares every value, then
 * compares and writes inside one transaction together with its audit entry.
 */
#include "app/settings/settings_service.h"

#include "app/access/access.h"
#include "app/audit/audit_service.h"

namespace kovira {

SettingsService::SettingsService(ConnectionAccessor& connection,
                                 SecretStore& secrets,
                                 Access& access,
                                 AuditService& audit)
    : m_connection(connection), m_secrets(secrets), m_access(access), m_audit(audit)
{
}

// Only the keys passed in are considered; rows for other keys stay as they are.
QStringList SettingsService::saveSettings(qint64 userId, const Settings& values)
{
    m_access.require(userId, QStringLiteral("settings:manage"),
                     QStringLiteral("You don't have permission to change settings"));
    // Protected values are sealed before the transaction: no key-file work while the database is held.
    QList<std::pair<QString, QString>> stored;
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        stored.append({it.key(), settings::toStored(it.key(), it.value(), m_secrets)});
    QStringList changed;
    const Database db = m_connection.get();
    db.transaction([&] {
        // The old values are read inside the transaction, so the comparison is with what this save
        // is about to replace.
        QMap<QString, QString> before;
        for (const SqlRow& r : db.select(QStringLiteral("SELECT key, value FROM settings")))
            before.insert(r.text(u"key"), r.text(u"value"));
        for (const auto& [key, value] : stored) {
            // What readers saw before: the stored value (a sealed one opened), else the default.
            const auto old = before.constFind(key);
            // The comparison uses plain values, not stored ones. A key without a row counts as
            // holding its default, so saving that default writes nothing.
            const std::optional<QString> was = old != before.constEnd()
                                                   ? settings::fromStored(key, *old, m_secrets)
                                                   : std::optional(settings::facadeDefaults().value(key));
            if (was == values.value(key))
                continue; // unchanged: a value read wrongly can never overwrite the shop's own
            changed.append(key);
            db.execute(settings::kUpsertSql, {key, value});
        }
        // A save that changes nothing leaves no audit entry.
        if (!changed.isEmpty())
            m_audit.logWithin(db, AuditEntry{userId, QStringLiteral("settings:updated"), QStringLiteral("settings"),
                                             std::nullopt, QStringLiteral("Settings updated: ") + changed.join(u", ")});
    });
    return changed;
}

// No default is filled in here, unlike DataFacade::getSettings, so the caller must handle an
// absent value.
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

SqlRows SettingsService::getAllSettings()
{
    SqlRows rows = m_connection.get().select(QStringLiteral("SELECT * FROM settings ORDER BY id"));
    for (SqlRow& row : rows) {
        const QString key = row.text(u"key");
        if (!settings::isSecretKey(key))
            continue;
        // The row is rebuilt with the same columns and only the value replaced. A protected value
        // that cannot be opened is shown as empty text.
        QVariantList values = row.values();
        const qsizetype i = row.columns().indexOf(QStringLiteral("value"));
        values[i] = settings::fromStored(key, row.text(u"value"), m_secrets).value_or(QString());
        row = SqlRow(std::make_shared<const QStringList>(row.columns()), values);
    }
    return rows;
}

} // namespace kovira
