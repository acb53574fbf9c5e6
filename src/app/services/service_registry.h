#pragma once

#include "app/reports/audit_service.h"
#include "app/sales/sale_service.h"
#include "app/settings/settings_service.h"
#include "app/shifts/shift_service.h"

namespace kovira {

class SecretStore;

// The shared services, built once and living as long as the window.
class ServiceRegistry
{
public:
    ServiceRegistry(ConnectionAccessor& connection, SecretStore& secrets);

    AuditService& auditService() { return m_audit; }
    SettingsService& settingsService() { return m_settings; }
    ShiftService& shiftService() { return m_shifts; }
    SaleService& saleService() { return m_sales; }

private:
    AuditService m_audit;
    SettingsService m_settings;
    ShiftService m_shifts;
    SaleService m_sales;
};

} // namespace kovira
