/*
 * Builds the application's services over one host, all sharing a single connection accessor and
 * the same access and audit objects. Members are constructed in the header's order, not the order
 * written here, so a service must be declared after those it is handed.
 */
#include "app/services/app_services.h"

#include "host/migrations.h"

namespace kovira {

// The facade comes last because it is handed the sales, catalogue, parked-cart and report
// services.
AppServices::AppServices(Host& host)
    : m_host(host), m_connection(host.sqlBridge(), QString::fromLatin1(kDatabaseConnection)), m_access(m_connection),
      m_audit(m_connection), m_settings(m_connection, host.secrets(), m_access, m_audit), m_catalogStore(m_connection),
      m_catalog(m_catalogStore, m_access, m_audit), m_shifts(m_connection, m_audit, m_access),
      m_sales(m_connection, m_shifts, m_audit, m_access), m_refunds(m_connection, m_shifts, m_audit, m_access),
      m_expenses(m_connection, m_shifts, m_audit, m_access), m_mpesa(m_connection, m_access, m_audit, m_catalogStore, m_sales),
      m_parked(m_connection, m_access), m_reports(m_connection, m_access), m_users(m_connection, m_access, m_audit),
      m_permissions(m_connection, m_access, m_audit), m_auth(host, m_connection, m_users, m_audit, m_access),
      m_print(host), m_updates(host.updater()),
      m_facade(m_connection, host.secrets(), m_sales, m_catalogStore, m_parked, m_reports)
{
}

} // namespace kovira
