#include "app/services/app_services.h"

#include "host/migrations.h"

namespace kovira {

AppServices::AppServices(Host& host)
    : m_host(host), m_connection(host.sqlBridge(), QString::fromLatin1(kDatabaseConnection)),
      m_services(m_connection, host.secrets()), m_facade(m_connection, host.secrets(), m_services.saleService()),
      m_users(m_connection), m_permissions(m_connection),
      m_auth(host, m_connection, m_users, m_services.auditService()), m_print(host), m_updates(host.updater())
{
}

} // namespace kovira
