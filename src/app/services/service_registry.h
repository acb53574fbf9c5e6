/*
 * Groups the sales, refund, shift, catalogue, expense and settings services with the access and
 * audit objects they share, and hands each out by reference. The references stay valid only while
 * the registry lives, and the connection and secret store must outlive it.
 */
#pragma once

#include "app/access/access.h"
#include "app/audit/audit_service.h"
#include "app/catalog/catalog_service.h"
#include "app/expenses/expense_service.h"
#include "app/sales/refund_service.h"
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
    RefundService& refundService() { return m_refunds; }
    Access& access() { return m_access; }
    CatalogService& catalogService() { return m_catalog; }
    ExpenseService& expenseService() { return m_expenses; }

private:
    // Declaration order is construction order: access and audit precede the services that take
    // them, shifts precede sales, and the catalogue store precedes its service.
    Access m_access;
    AuditService m_audit;
    SettingsService m_settings;
    ShiftService m_shifts;
    SaleService m_sales;
    RefundService m_refunds;
    CatalogStore m_catalogStore;
    CatalogService m_catalog;
    ExpenseService m_expenses;
};

} // namespace kovira
