#pragma once

#include "app/catalog/catalog_types.h"
#include "app/data/connection.h"

#include <atomic>
#include <functional>

namespace kovira {

// The catalogue's records: products with their stock, categories, stock corrections and
// customers. Every method reaches the database through the connection accessor.
class CatalogStore
{
public:
    explicit CatalogStore(ConnectionAccessor& connection);

    // Products: listing records of active products, by name.
    QList<Product> getProducts(const ProductFilter& filter = {}) const;
    // One page of the same listing, in name order, read off the writer (a reader connection):
    // the rows after `after`, at most `limit`. A search of three or more characters is narrowed
    // by the trigram index; what is found is exactly what getProducts finds. `cancel` turning
    // true stops it with QueryCancelled. `offset` skips rows instead (numbered pages).
    QList<Product> getProductPage(const ProductFilter& filter,
                                  const std::optional<PageKey>& after,
                                  int limit,
                                  const std::atomic<bool>* cancel = nullptr,
                                  qint64 offset = 0) const;
    qint64 countProducts(const ProductFilter& filter, const std::atomic<bool>* cancel = nullptr) const;
    // The scanner's lookup: the active product whose barcode, else SKU, is `code` in any case
    // (within the category when one is given). Indexed equality lookups only.
    std::optional<Product> findByCode(const QString& code, std::optional<qint64> categoryId = std::nullopt) const;
    // Listing records of these products (any order), to refresh rows after a sale.
    QList<Product> getProductsByIds(const QList<qint64>& ids) const;
    std::optional<Product> getProduct(qint64 id) const;
    // The product and its stock row in one transaction; a taken SKU fails with the database's error.
    Product addProduct(const NewProduct& input);
    // Sets the named product columns (and updated_at) in one UPDATE.
    void updateProduct(qint64 id, const QVariantMap& changes);
    void deleteProduct(qint64 id);

    // Bulk adding (the CSV import): the products of one batch and their stock rows in one
    // transaction. A product the database refuses (a taken SKU) writes nothing and is reported
    // with its index and the database's message; a generated SKU (`generatedFrom` set) that is
    // taken is generated again. When `cancel` turns true the whole batch is undone and nothing
    // is answered. Answers the ids of the products added.
    struct BatchItem
    {
        NewProduct product;
        QString generatedFrom = {}; // the name the SKU was generated from, empty for a given SKU
    };
    struct BatchResult
    {
        QList<qint64> added;
        QList<std::pair<int, QString>> refused;
        bool cancelled = false;
    };
    BatchResult addProductBatch(QList<BatchItem> items, const std::atomic<bool>* cancel = nullptr);
    // Lets the query planner learn the catalogue's new shape (after a large import).
    void refreshStatistics();
    // Takes back products a cancelled import added (and their stock rows), in one transaction.
    void removeImported(const QList<qint64>& ids);

    // Categories (active ones, by name).
    QList<Category> getCategories() const;
    void addCategory(const NewCategory& input);
    void updateCategory(qint64 id, const NewCategory& input);
    void deleteCategory(qint64 id);
    qint64 getCategoryProductCount(qint64 id) const;

    // The Inventory screen: the value at cost, how many tracked products are out or low, and
    // the first names of each (for the banners). Without a search, read from the figures kept
    // as stock changes (by the threshold setting); with one, counted over the rows whose name or
    // SKU holds it (any case) by `threshold`.
    struct InventoryFigures
    {
        double totalValue = 0;
        qint64 outCount = 0;
        qint64 lowCount = 0;
        QList<Product> firstOut; // at most kBannerNames, in listing order
        QList<Product> firstLow;
    };
    static constexpr int kBannerNames = 9; // eight shown, one more tells "+n more"
    InventoryFigures
    inventoryFigures(const QString& search, int threshold, const std::atomic<bool>* cancel = nullptr) const;
    // A page of the Inventory table, in listing order, after `after`.
    QList<Product> getInventoryPage(const QString& search,
                                    const std::optional<PageKey>& after,
                                    int limit,
                                    const std::atomic<bool>* cancel = nullptr) const;

    // Stock: "set" and "add" corrections, each one statement.
    QList<Product> getInventory() const;
    void adjustStock(qint64 productId, qint64 quantity);
    void addStock(qint64 productId, qint64 quantity);
    // Units held now (0 without a stock row).
    qint64 stockOf(qint64 productId) const;
    // The writer's handle, for an entry written inside one of this store's transactions.
    Database database() const { return m_connection.get(); }
    // Runs `body` as one write transaction (joined when one is open).
    void transaction(const std::function<void()>& body);

    // Customers, by name; codes CUST-002 onwards.
    QList<Customer> getCustomers() const;
    void addCustomer(const NewCustomer& input);

private:
    void run(const QString& sql, const QVariantList& values = {});
    SqlRows query(const QString& sql, const QVariantList& values = {}) const;

    ConnectionAccessor& m_connection;
};

} // namespace kovira
