/*
 * Wires the read facade to the services it forwards to, and merges the stored settings with their
 * defaults.
 */
#include "app/services/data_facade.h"

#include "host/secret_store.h"

namespace kovira {

DataFacade::DataFacade(ConnectionAccessor& connection,
                       SecretStore& secrets,
                       SaleService& sales,
                       CatalogStore& catalog,
                       ParkedSales& parked,
                       ReportService& reports)
    : m_connection(connection), m_secrets(secrets), m_sales(sales), m_catalog(catalog), m_parked(parked),
      m_reports(reports)
{
}

// Starting from the defaults means a key with no row still has its value. A row whose key has no
// default is added as well, so the result can hold more keys than the defaults.
Settings DataFacade::getSettings()
{
    Settings result = settings::facadeDefaults();
    for (const SqlRow& row : m_connection.get().select(QStringLiteral("SELECT key, value FROM settings"))) {
        const QString key = row.text(u"key");
        // A secret that cannot be opened here counts as not set.
        const auto value = settings::fromStored(key, row.text(u"value"), m_secrets);
        result.insert(key, value.value_or(settings::facadeDefaults().value(key)));
    }
    return result;
}

} // namespace kovira
