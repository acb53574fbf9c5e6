#include "app/services/data_facade.h"

#include "host/secret_store.h"

namespace kovira {

DataFacade::DataFacade(ConnectionAccessor& connection, SecretStore& secrets, SaleService& sales)
    : m_connection(connection), m_secrets(secrets), m_sales(sales), m_catalog(connection), m_parked(connection),
      m_reports(connection)
{
}

void DataFacade::run(const QString& sql, const QVariantList& values)
{
    m_connection.get().execute(sql, values);
}

SqlRows DataFacade::query(const QString& sql, const QVariantList& values)
{
    return m_connection.get().select(sql, values);
}

Settings DataFacade::getSettings()
{
    Settings result = settings::facadeDefaults();
    const SqlRows rows = query(QStringLiteral("SELECT key, value FROM settings"));
    for (const SqlRow& row : rows) {
        const QString key = row.text(u"key");
        // A secret that cannot be opened here counts as not set.
        const auto value = settings::fromStored(key, row.text(u"value"), m_secrets);
        result.insert(key, value.value_or(settings::facadeDefaults().value(key)));
    }
    return result;
}

void DataFacade::updateSettings(const Settings& values)
{
    // Encrypt before the transaction so no key-file work happens while the database is held.
    QList<std::pair<QString, QString>> stored;
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        stored.append({it.key(), settings::toStored(it.key(), it.value(), m_secrets)});
    const Database db = m_connection.get();
    db.transaction([&] {
        for (const auto& [key, value] : stored)
            db.execute(settings::kUpsertSql, {key, value});
    });
}

SaleRecord DataFacade::completeSale(const QList<CartLine>& items,
                                    qint64 customerId,
                                    const QList<PaymentEntry>& payments,
                                    double discount,
                                    qint64 shiftId)
{
    return m_sales.completeSale(items, customerId, payments, getSettings(), shiftId, 1, discount);
}

} // namespace kovira
