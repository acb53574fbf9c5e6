#include "app/catalog/catalog_service.h"

#include "app/shell/access.h"

namespace kovira {

namespace {
const QString kProducts = QStringLiteral("You don't have permission to manage products");
const QString kCategories = QStringLiteral("You don't have permission to manage categories");
const QString kCustomers = QStringLiteral("You don't have permission to manage customers");
} // namespace

CatalogService::CatalogService(CatalogStore& store, Access& access) : m_store(store), m_access(access) {}

Product CatalogService::addProduct(qint64 actorId, const NewProduct& input)
{
    m_access.require(actorId, QStringLiteral("products:manage"), kProducts);
    // Opening stock is stock added.
    if (input.opening_stock > 0)
        m_access.require(actorId, QStringLiteral("inventory:add_stock"),
                         QStringLiteral("You don't have permission to add stock"));
    return m_store.addProduct(input);
}

void CatalogService::updateProduct(qint64 actorId, qint64 id, const QVariantMap& changes)
{
    m_access.require(actorId, QStringLiteral("products:manage"), kProducts);
    m_store.updateProduct(id, changes);
}

void CatalogService::deleteProduct(qint64 actorId, qint64 id)
{
    m_access.require(actorId, QStringLiteral("products:manage"), kProducts);
    m_store.deleteProduct(id);
}

void CatalogService::addCategory(qint64 actorId, const NewCategory& input)
{
    m_access.require(actorId, QStringLiteral("categories:manage"), kCategories);
    m_store.addCategory(input);
}

void CatalogService::updateCategory(qint64 actorId, qint64 id, const NewCategory& input)
{
    m_access.require(actorId, QStringLiteral("categories:manage"), kCategories);
    m_store.updateCategory(id, input);
}

void CatalogService::deleteCategory(qint64 actorId, qint64 id)
{
    m_access.require(actorId, QStringLiteral("categories:manage"), kCategories);
    m_store.deleteCategory(id);
}

void CatalogService::correctStock(qint64 actorId, qint64 productId, bool add, qint64 quantity)
{
    // Judged and written together: a sale between the two cannot change the direction.
    m_store.transaction([&] {
        const qint64 current = m_store.stockOf(productId);
        const qint64 target = add ? current + quantity : quantity;
        if (target > current)
            m_access.require(actorId, QStringLiteral("inventory:add_stock"),
                             QStringLiteral("You don't have permission to add stock"));
        else if (target < current)
            m_access.require(actorId, QStringLiteral("inventory:reduce_stock"),
                             QStringLiteral("You don't have permission to reduce stock"));
        if (add)
            m_store.addStock(productId, quantity);
        else
            m_store.adjustStock(productId, quantity);
    });
}

void CatalogService::requireImport(qint64 actorId)
{
    m_access.require(actorId, QStringLiteral("products:manage"), kProducts);
}

void CatalogService::addCustomer(qint64 actorId, const NewCustomer& input)
{
    m_access.require(actorId, QStringLiteral("customers:manage"), kCustomers);
    m_store.addCustomer(input);
}

} // namespace kovira
