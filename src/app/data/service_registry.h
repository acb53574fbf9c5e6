#pragma once

#include "app/reports/audit_service.h"
#include "app/settings/settings_service.h"

namespace kovira {

class SecretStore;

// The shared services, built once and living as long as the window.
class ServiceRegistry
{
public:
    ServiceRegistry(ConnectionAccessor& connection, SecretStore& secrets);

    AuditService& auditService() { return m_audit; }
    SettingsService& settingsService() { return m_settings; }

private:
    AuditService m_audit;
    SettingsService m_settings;
};

} // namespace kovira
