#pragma once

#include "app/catalog/catalog_store.h"
#include "app/catalog/csv.h"

namespace kovira {

class Access;
class AuditService;

// Catalogue changes as a user makes them: each checks the acting user's permission (and, for a
// stock correction, the direction it moves the stock) before it reaches the store.
class CatalogService
{
public:
    CatalogService(CatalogStore& store, Access& access, AuditService& audit);

    Product addProduct(qint64 actorId, const NewProduct& input);
    void updateProduct(qint64 actorId, qint64 id, const QVariantMap& changes);
    void deleteProduct(qint64 actorId, qint64 id);

    void addCategory(qint64 actorId, const NewCategory& input);
    void updateCategory(qint64 actorId, qint64 id, const NewCategory& input);
    void deleteCategory(qint64 actorId, qint64 id);

    // "set" to `quantity`, or "add" `quantity` (which may be negative): raising stock needs
    // inventory:add_stock, lowering it inventory:reduce_stock, judged against the stock now held.
    void correctStock(qint64 actorId, qint64 productId, bool add, qint64 quantity);

    void addCustomer(qint64 actorId, const NewCustomer& input);

    // The catalogue as CSV, cost prices included: for a holder of reports:view_costs only.
    QByteArray exportProducts(qint64 actorId,
                              const ProductFilter& filter,
                              const QList<Category>& categories,
                              qsizetype* count = nullptr);
    // The same, handed to `put` a page at a time (memory stays small whatever the catalogue's
    // size); `progress` hears the rows written so far. `cancel` turning true stops it with
    // QueryCancelled. Answers the number of products.
    qsizetype exportProducts(qint64 actorId,
                             const ProductFilter& filter,
                             const QList<Category>& categories,
                             const std::function<void(const QByteArray&)>& put,
                             const std::function<void(qsizetype)>& progress = {},
                             const std::atomic<bool>* cancel = nullptr);

    // The CSV import: checked for the user acting, added batch by batch through the store, and
    // recorded as one entry with its counts.
    csv::ImportResult importProducts(qint64 actorId,
                                     const QList<csv::ImportRow>& rows,
                                     const QList<Category>& categories,
                                     const std::function<void(int)>& progress = {},
                                     const std::atomic<bool>* cancel = nullptr);

private:
    CatalogStore& m_store;
    Access& m_access;
    AuditService& m_audit;
};

} // namespace kovira
