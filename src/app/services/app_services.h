#pragma once

#include "app/access/access.h"
#include "app/access/auth_service.h"
#include "app/access/permissions.h"
#include "app/access/user_service.h"
#include "app/audit/audit_service.h"
#include "app/backup/backup_service.h"
#include "app/catalog/catalog_service.h"
#include "app/data/connection.h"
#include "app/expenses/expense_service.h"
#include "app/printing/print_service.h"
#include "app/reports/report_service.h"
#include "app/sales/mpesa_service.h"
#include "app/sales/parked_sales.h"
#include "app/sales/refund_service.h"
#include "app/sales/sale_service.h"
#include "app/services/data_facade.h"
#include "app/settings/settings_service.h"
#include "app/shifts/shift_service.h"
#include "app/updates/update_service.h"
#include "host/host.h"

namespace kovira {

// The one place the application layer's services are built and found, over one host: each
// exists once and lives as long as the window. Building it opens nothing.
//
// The services check who acts and write their audit entries; the data facade only reads. The
// catalogue store below the catalogue service writes unchecked: it is for the import running
// inside a checked call, for set-up and for test fixtures, never for a screen.
class AppServices
{
public:
    explicit AppServices(Host& host);

    Host& host() { return m_host; }
    ConnectionAccessor& connection() { return m_connection; }
    DataFacade& db() { return m_facade; }

    Access& access() { return m_access; }
    AuditService& auditService() { return m_audit; }
    SettingsService& settingsService() { return m_settings; }
    CatalogService& catalogService() { return m_catalog; }
    CatalogStore& catalogStore() { return m_catalogStore; }
    ShiftService& shiftService() { return m_shifts; }
    SaleService& saleService() { return m_sales; }
    RefundService& refundService() { return m_refunds; }
    ExpenseService& expenseService() { return m_expenses; }
    MpesaService& mpesa() { return m_mpesa; }
    ParkedSales& parkedSales() { return m_parked; }
    ReportService& reports() { return m_reports; }
    UserService& users() { return m_users; }
    PermissionService& permissions() { return m_permissions; }
    AuthService& auth() { return m_auth; }
    PrintService& printing() { return m_print; }
    UpdateService& updates() { return m_updates; }
    // The backup commands, checked for the user acting.
    BackupService backups() { return BackupService(m_host, m_access, m_audit); }

private:
    Host& m_host;
    ConnectionAccessor m_connection;
    Access m_access;
    AuditService m_audit;
    SettingsService m_settings;
    CatalogStore m_catalogStore;
    CatalogService m_catalog;
    ShiftService m_shifts;
    SaleService m_sales;
    RefundService m_refunds;
    ExpenseService m_expenses;
    MpesaService m_mpesa;
    ParkedSales m_parked;
    ReportService m_reports;
    UserService m_users;
    PermissionService m_permissions;
    AuthService m_auth;
    PrintService m_print;
    UpdateService m_updates;
    DataFacade m_facade;
};

} // namespace kovira
