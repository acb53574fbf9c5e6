#pragma once

#include "app/data/connection.h"
#include "app/settings/setting_values.h"

namespace kovira {

class SecretStore;

// The catalogue, stock, sales, settings and report queries the screens share, plus two
// generic helpers. Every method reaches the database through the connection accessor.
class DataFacade
{
public:
    DataFacade(ConnectionAccessor& connection, SecretStore& secrets);

    void run(const QString& sql, const QVariantList& values = {});
    SqlRows query(const QString& sql, const QVariantList& values = {});

    // The facade defaults overlaid by every row of the table.
    Settings getSettings();
    // One insert-or-update per key, all in one transaction.
    void updateSettings(const Settings& values);

    ConnectionAccessor& connection() { return m_connection; }

private:
    ConnectionAccessor& m_connection;
    SecretStore& m_secrets;
};

} // namespace kovira
