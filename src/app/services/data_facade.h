#pragma once

#include "app/catalog/catalog_store.h"
#include "app/common/setting_values.h"
#include "app/data/connection.h"
#include "app/reports/report_service.h"
#include "app/sales/parked_sales.h"
#include "app/sales/sale_service.h"

namespace kovira {

class SecretStore;

// The catalogue, stock, sales and settings operations the screens share, plus two generic
// helpers. It forwards to the domain classes and is the only place that knows them all.
class DataFacade
{
public:
    DataFacade(ConnectionAccessor& connection, SecretStore& secrets, SaleService& sales);

    void run(const QString& sql, const QVariantList& values = {});
    SqlRows query(const QString& sql, const QVariantList& values = {});

    // The facade defaults overlaid by every row of the table.
    Settings getSettings();
    // One insert-or-update per key, all in one transaction.
    void updateSettings(const Settings& values);

    QList<Product> getProducts(const ProductFilter& filter = {}) { return m_catalog.getProducts(filter); }
    std::optional<SqlRow> getProduct(qint64 id) { return m_catalog.getProduct(id); }
    Product addProduct(const NewProduct& input) { return m_catalog.addProduct(input); }
    void updateProduct(qint64 id, const QVariantMap& changes) { m_catalog.updateProduct(id, changes); }
    void deleteProduct(qint64 id) { m_catalog.deleteProduct(id); }

    QList<Category> getCategories() { return m_catalog.getCategories(); }
    void addCategory(const NewCategory& input) { m_catalog.addCategory(input); }
    void updateCategory(qint64 id, const NewCategory& input) { m_catalog.updateCategory(id, input); }
    void deleteCategory(qint64 id) { m_catalog.deleteCategory(id); }
    qint64 getCategoryProductCount(qint64 id) { return m_catalog.getCategoryProductCount(id); }

    QList<Product> getInventory() { return m_catalog.getInventory(); }
    void adjustStock(qint64 productId, qint64 quantity) { m_catalog.adjustStock(productId, quantity); }
    void addStock(qint64 productId, qint64 quantity) { m_catalog.addStock(productId, quantity); }

    SqlRows getCustomers() { return m_catalog.getCustomers(); }
    void addCustomer(const NewCustomer& input) { m_catalog.addCustomer(input); }

    SqlRows getPaymentMethods() { return m_sales.getPaymentMethods(); }
    QString parkSale(const QList<CartLine>& lines,
                     qint64 customerId,
                     const QString& customerName,
                     double subtotal,
                     qint64 userId,
                     const QString& notes = {})
    {
        return m_parked.parkSale(lines, customerId, customerName, subtotal, userId, notes);
    }
    SqlRows getParkedSales() { return m_parked.getParkedSales(); }
    void deleteParkedSale(qint64 id) { m_parked.deleteParkedSale(id); }

    // The newest sales, and a completion that reads the settings itself and books user 1 (no
    // screen completes sales this way).
    QList<SaleRecord> getSales(int limit = 50) { return m_sales.getSales(limit); }
    SaleRecord completeSale(const QList<CartLine>& items,
                            qint64 customerId,
                            const QList<PaymentEntry>& payments,
                            double discount = 0,
                            qint64 shiftId = 1);

    // The owner's figures (run them on a worker: they read years of history).
    DashboardStats getDashboardStats() { return m_reports.getDashboardStats(); }
    QList<DayRevenue> getRevenueByDay(int days = 14) { return m_reports.getRevenueByDay(days); }
    StockAlerts getStockAlerts(int limit = 100) { return m_reports.getStockAlerts(limit); }
    XReport getXReport(qint64 shiftId) { return m_reports.getXReport(shiftId); }
    QList<ZReportRow> getZReport(int limit = 30) { return m_reports.getZReport(limit); }
    QList<LowStockRow> getLowStockReport() { return m_reports.getLowStockReport(); }
    QList<TopProductRow> getTopProductsReport(int limit = 50) { return m_reports.getTopProductsReport(limit); }
    QList<ExceptionEntry> getAuditLog(const QString& from = QStringLiteral("2000-01-01"),
                                      const QString& to = QStringLiteral("2100-01-01"))
    {
        return m_reports.getAuditLog(from, to);
    }

    CatalogStore& catalog() { return m_catalog; }
    ParkedSales& parked() { return m_parked; }
    ConnectionAccessor& connection() { return m_connection; }

private:
    ConnectionAccessor& m_connection;
    SecretStore& m_secrets;
    SaleService& m_sales;
    CatalogStore m_catalog;
    ParkedSales m_parked;
    ReportService m_reports;
};

} // namespace kovira
