/*
 * Constructs the shared services over one connection, passing the same access and audit objects to
 * those that check permissions or write audit entries.
 */
#include "app/services/service_registry.h"

namespace kovira {

ServiceRegistry::ServiceRegistry(ConnectionAccessor& connection, SecretStore& secrets)
    : m_access(connection), m_audit(connection), m_settings(connection, secrets, m_access, m_audit),
      m_shifts(connection, m_audit), m_sales(connection, m_shifts, m_audit, m_access),
      m_refunds(connection, m_shifts, m_audit, m_access), m_catalogStore(connection),
      m_catalog(m_catalogStore, m_access, m_audit), m_expenses(connection, m_shifts, m_audit, m_access)
{
}

} // namespace kovira
