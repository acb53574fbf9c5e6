#pragma once

#include "app/catalog/catalog_store.h"
#include "app/common/setting_values.h"
#include "app/data/connection.h"
#include "app/reports/report_service.h"
#include "app/sales/parked_sales.h"
#include "app/sales/sale_service.h"

namespace kovira {

class SecretStore;

// What the screens read: the catalogue, stock, sales, parked carts, settings and the owner's
// figures. It only reads; every change goes through a service that checks who acts.
class DataFacade
{
public:
    DataFacade(ConnectionAccessor& connection,
               SecretStore& secrets,
               SaleService& sales,
               CatalogStore& catalog,
               ParkedSales& parked,
               ReportService& reports);

    // The facade defaults overlaid by every row of the table.
    Settings getSettings();

    QList<Product> getProducts(const ProductFilter& filter = {}) { return m_catalog.getProducts(filter); }
    QList<Category> getCategories() { return m_catalog.getCategories(); }
    qint64 getCategoryProductCount(qint64 id) { return m_catalog.getCategoryProductCount(id); }
    QList<Product> getInventory() { return m_catalog.getInventory(); }
    QList<Customer> getCustomers() { return m_catalog.getCustomers(); }

    QList<PaymentMethod> getPaymentMethods() { return m_sales.getPaymentMethods(); }
    QList<ParkedCart> getParkedSales() { return m_parked.getParkedSales(); }
    QList<SaleRecord> getSales(int limit = 50) { return m_sales.getSales(limit); }

    // The owner's figures (run them on a worker: they read years of history).
    DashboardStats getDashboardStats(qint64 viewerId) { return m_reports.getDashboardStats(viewerId); }
    QList<DayRevenue> getRevenueByDay(int days = 14) { return m_reports.getRevenueByDay(days); }
    StockAlerts getStockAlerts(int limit = 100) { return m_reports.getStockAlerts(limit); }
    XReport getXReport(qint64 shiftId) { return m_reports.getXReport(shiftId); }
    ledger::VatFigures getVatReport(const QDate& first, const QDate& last)
    {
        return m_reports.getVatReport(first, last);
    }
    // The period's sale lines as CSV, a few hundred rows at a time (see ReportService).
    qsizetype exportSaleLines(qint64 actorId,
                              const QDate& first,
                              const QDate& last,
                              const std::function<void(const QByteArray&)>& put,
                              const std::function<void(qsizetype)>& progress = {},
                              const std::atomic<bool>* cancel = nullptr)
    {
        return m_reports.exportSaleLines(actorId, first, last, put, progress, cancel);
    }
    QList<ZReportRow> getZReport(int limit = 30) { return m_reports.getZReport(limit); }
    QList<LowStockRow> getLowStockReport(std::optional<int> level = std::nullopt, int offset = 0, int limit = -1)
    {
        return m_reports.getLowStockReport(level, offset, limit);
    }
    StockAlertCounts getStockAlertCounts() { return m_reports.getStockAlertCounts(); }
    QList<TopProductRow> getTopProductsReport(int limit = 50) { return m_reports.getTopProductsReport(limit); }
    QList<ExceptionEntry> getAuditLog(const QString& from = QStringLiteral("2000-01-01"),
                                      const QString& to = QStringLiteral("2100-01-01"))
    {
        return m_reports.getAuditLog(from, to);
    }

    // The catalogue's listings, pages and lookups: its reading side only.
    const CatalogStore& catalog() const { return m_catalog; }

private:
    ConnectionAccessor& m_connection;
    SecretStore& m_secrets;
    SaleService& m_sales;
    CatalogStore& m_catalog;
    ParkedSales& m_parked;
    ReportService& m_reports;
};

} // namespace kovira
