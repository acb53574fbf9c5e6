/*
 * Builds the audit and settings services over one shared connection accessor.
 */
#include "app/data/service_registry.h"

namespace kovira {

ServiceRegistry::ServiceRegistry(ConnectionAccessor& connection, SecretStore& secrets)
    : m_audit(connection), m_settings(connection, secrets)
{
}

} // namespace kovira
