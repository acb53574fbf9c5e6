#pragma once

#include "app/catalog/catalog_types.h"
#include "app/data/connection.h"
#include "app/sales/cart.h"
#include "app/sales/sale_service.h"
#include "app/settings/setting_values.h"

namespace kovira {

class SecretStore;

// The catalogue, stock, sales, settings and report queries the screens share, plus two
// generic helpers. Every method reaches the database through the connection accessor.
class DataFacade
{
public:
    DataFacade(ConnectionAccessor& connection, SecretStore& secrets);

    void run(const QString& sql, const QVariantList& values = {});
    SqlRows query(const QString& sql, const QVariantList& values = {});

    // The facade defaults overlaid by every row of the table.
    Settings getSettings();
    // One insert-or-update per key, all in one transaction.
    void updateSettings(const Settings& values);

    // Catalogue: products (listing records of active products, by name).
    QList<Product> getProducts(const ProductFilter& filter = {});
    std::optional<SqlRow> getProduct(qint64 id);
    // The product and its stock row in one transaction; a taken SKU fails with the database's error.
    Product addProduct(const NewProduct& input);
    // Sets the named product columns (and updated_at) in one UPDATE.
    void updateProduct(qint64 id, const QVariantMap& changes);
    void deleteProduct(qint64 id);

    // Categories (active ones, by name).
    QList<Category> getCategories();
    void addCategory(const NewCategory& input);
    void updateCategory(qint64 id, const NewCategory& input);
    void deleteCategory(qint64 id);
    qint64 getCategoryProductCount(qint64 id);

    // Stock: "set" and "add" corrections, each one statement.
    QList<Product> getInventory();
    void adjustStock(qint64 productId, qint64 quantity);
    void addStock(qint64 productId, qint64 quantity);

    // Customers, by name; codes CUST-002 onwards.
    SqlRows getCustomers();
    void addCustomer(const NewCustomer& input);

    // Active payment methods by sort_order, then name.
    SqlRows getPaymentMethods();
    // Parked carts: "PARK-" + one more than the highest number held.
    QString parkSale(const QList<CartLine>& lines,
                     qint64 customerId,
                     const QString& customerName,
                     double subtotal,
                     qint64 userId,
                     const QString& notes = {});
    SqlRows getParkedSales();
    void deleteParkedSale(qint64 id);

    // Forwards to the sale service: the newest sales, and a completion that reads the settings
    // itself and books user 1 (no screen completes sales this way).
    QList<SaleRecord> getSales(int limit = 50);
    SaleRecord completeSale(const QList<CartLine>& items, qint64 customerId, const QList<PaymentEntry>& payments,
                            double discount = 0, qint64 shiftId = 1);
    void setSaleService(SaleService* sales) { m_sales = sales; }

    ConnectionAccessor& connection() { return m_connection; }

private:
    ConnectionAccessor& m_connection;
    SecretStore& m_secrets;
    SaleService* m_sales = nullptr;
};

} // namespace kovira
