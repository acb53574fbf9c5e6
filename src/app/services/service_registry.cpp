#include "app/services/service_registry.h"

namespace kovira {

ServiceRegistry::ServiceRegistry(ConnectionAccessor& connection, SecretStore& secrets)
    : m_audit(connection), m_settings(connection, secrets), m_shifts(connection), m_sales(connection, m_shifts, m_audit)
{
}

} // namespace kovira
