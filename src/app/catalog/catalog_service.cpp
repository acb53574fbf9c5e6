#include "app/catalog/catalog_service.h"

#include "app/access/access.h"
#include "app/audit/audit_service.h"

namespace kovira {

namespace {
const QString kProducts = QStringLiteral("You don't have permission to manage products");
const QString kCategories = QStringLiteral("You don't have permission to manage categories");
const QString kCustomers = QStringLiteral("You don't have permission to manage customers");
} // namespace

CatalogService::CatalogService(CatalogStore& store, Access& access, AuditService& audit)
    : m_store(store), m_access(access), m_audit(audit)
{
}

Product CatalogService::addProduct(qint64 actorId, const NewProduct& input)
{
    m_access.require(actorId, QStringLiteral("products:manage"), kProducts);
    // Opening stock is stock added.
    if (input.opening_stock > 0)
        m_access.require(actorId, QStringLiteral("inventory:add_stock"),
                         QStringLiteral("You don't have permission to add stock"));
    Product added;
    // The product and its entry commit together.
    m_store.transaction([&] {
        added = m_store.addProduct(input);
        m_audit.logWithin(m_store.database(),
                          AuditEntry{actorId, QStringLiteral("product:created"), QStringLiteral("product"), added.id,
                                     QStringLiteral("Created %1 (%2)").arg(added.name, added.sku)});
    });
    return added;
}

void CatalogService::updateProduct(qint64 actorId, qint64 id, const QVariantMap& changes)
{
    m_access.require(actorId, QStringLiteral("products:manage"), kProducts);
    m_store.transaction([&] {
        const std::optional<SqlRow> before = m_store.getProduct(id);
        m_store.updateProduct(id, changes);
        const QString name = before ? before->text(u"name") : changes.value(QStringLiteral("name")).toString();
        const Database db = m_store.database();
        m_audit.logWithin(db, AuditEntry{actorId, QStringLiteral("product:updated"), QStringLiteral("product"), id,
                                         QStringLiteral("Updated %1: %2").arg(name, changes.keys().join(u", "))});
        const QString price = QStringLiteral("selling_price");
        if (before && changes.contains(price) && changes.value(price).toDouble() != before->number(u"selling_price")) {
            const QString was = QString::number(before->number(u"selling_price"), 'f', 2);
            const QString now = QString::number(changes.value(price).toDouble(), 'f', 2);
            m_audit.logWithin(db,
                              AuditEntry{actorId, QStringLiteral("product:price_changed"), QStringLiteral("product"),
                                         id, QStringLiteral("%1: %2 → %3").arg(name, was, now), was, now});
        }
    });
}

void CatalogService::deleteProduct(qint64 actorId, qint64 id)
{
    m_access.require(actorId, QStringLiteral("products:manage"), kProducts);
    m_store.transaction([&] {
        const std::optional<SqlRow> before = m_store.getProduct(id);
        m_store.deleteProduct(id);
        m_audit.logWithin(
            m_store.database(),
            AuditEntry{actorId, QStringLiteral("product:deleted"), QStringLiteral("product"), id,
                       QStringLiteral("Deleted %1").arg(before ? before->text(u"name") : QString::number(id))});
    });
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
        const std::optional<SqlRow> product = m_store.getProduct(productId);
        const qint64 now = m_store.stockOf(productId);
        m_audit.logWithin(m_store.database(),
                          AuditEntry{actorId,
                                     !add            ? QStringLiteral("inventory:stock_set")
                                     : now < current ? QStringLiteral("inventory:stock_reduced")
                                                     : QStringLiteral("inventory:stock_added"),
                                     QStringLiteral("product"), productId,
                                     QStringLiteral("%1: %2 → %3")
                                         .arg(product ? product->text(u"name") : QString::number(productId),
                                              QString::number(current), QString::number(now)),
                                     QString::number(current), QString::number(now)});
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
