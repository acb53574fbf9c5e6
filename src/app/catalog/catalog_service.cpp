/*
 * Puts permission checks and audit entries around the catalogue store's reads and writes. Each
 * single-record change runs as one store transaction: check the permission, read the old values
 * the entry needs, write through the store, then log on the same database. Any exception along the
 * way leaves the lambda, so change and entry stand or fall together. The old values have to be
 * read before the write, and ids or resulting stock after it. Import and export open no such
 * transaction here: import logs once at the end, and export logs nothing.
 */
#include "app/catalog/catalog_service.h"

#include "app/access/access.h"
#include "app/audit/audit_service.h"
#include "host/error.h"

#include <algorithm>

namespace kovira {

namespace {
// Refusal texts passed to Access::require; the methods guarding one permission share a text, so a
// refusal reads the same wherever it comes from.
const QString kProducts = QStringLiteral("You don't have permission to manage products");
const QString kCategories = QStringLiteral("You don't have permission to manage categories");
const QString kCustomers = QStringLiteral("You don't have permission to manage customers");
} // namespace

CatalogService::CatalogService(CatalogStore& store, Access& access, AuditService& audit)
    : m_store(store), m_access(access), m_audit(audit)
{
}

// The store's addProduct opens a transaction of its own inside this one, so the entry below is
// still written before the outer commit. A refusal has to arrive as an exception, because the
// result of require() is not looked at.
Product CatalogService::addProduct(qint64 actorId, const NewProduct& input)
{
    Product added;
    // The check, the product and its entry commit together.
    m_store.transaction([&] {
        m_access.require(actorId, QStringLiteral("products:manage"), kProducts);
        // Opening stock is stock added.
        if (input.opening_stock > 0)
            m_access.require(actorId, QStringLiteral("inventory:add_stock"),
                             QStringLiteral("You don't have permission to add stock"));
        // The store answers with the row as read back, so the id given by the database is there
        // for the entry.
        added = m_store.addProduct(input);
        // The two-argument arg() fills both places in one pass, so a "%2" inside a product name is
        // not taken for a placeholder.
        m_audit.logWithin(m_store.database(),
                          AuditEntry{actorId, QStringLiteral("product:created"), QStringLiteral("product"), added.id,
                                     QStringLiteral("Created %1 (%2)").arg(added.name, added.sku)});
    });
    return added;
}

// The keys of `changes` are column names. The store throws on one it does not allow, which ends
// the transaction before anything is logged.
void CatalogService::updateProduct(qint64 actorId, qint64 id, const QVariantMap& changes)
{
    m_store.transaction([&] {
        m_access.require(actorId, QStringLiteral("products:manage"), kProducts);
        // Must come before the update: the old name and price are gone afterwards. It is empty
        // when no product has this id.
        const std::optional<Product> before = m_store.getProduct(id);
        m_store.updateProduct(id, changes);
        // A rename is logged under the old name: changing "Tea" to "Green Tea" gives "Updated Tea:
        // name".
        const QString name = before ? before->name : changes.value(QStringLiteral("name")).toString();
        const Database db = m_store.database();
        m_audit.logWithin(db, AuditEntry{actorId, QStringLiteral("product:updated"), QStringLiteral("product"), id,
                                         QStringLiteral("Updated %1: %2").arg(name, changes.keys().join(u", "))});
        const QString price = QStringLiteral("selling_price");
        // A price change gets a second entry with old and new value. Going from 10 to 12.5 logs
        // "Tea: 10.00 → 12.50"; sending the unchanged price along with other fields logs only the
        // general entry.
        if (before && changes.contains(price) && changes.value(price).toDouble() != before->selling_price) {
            const QString was = QString::number(before->selling_price, 'f', 2);
            const QString now = QString::number(changes.value(price).toDouble(), 'f', 2);
            m_audit.logWithin(db,
                              AuditEntry{actorId, QStringLiteral("product:price_changed"), QStringLiteral("product"),
                                         id, QStringLiteral("%1: %2 → %3").arg(name, was, now), was, now});
        }
    });
}

// The store only marks the product inactive, so its row and id remain and the entry still points
// at something.
void CatalogService::deleteProduct(qint64 actorId, qint64 id)
{
    m_store.transaction([&] {
        m_access.require(actorId, QStringLiteral("products:manage"), kProducts);
        // Read for the name in the entry; without a row the id stands in, as in "Deleted 42".
        const std::optional<Product> before = m_store.getProduct(id);
        m_store.deleteProduct(id);
        m_audit.logWithin(
            m_store.database(),
            AuditEntry{actorId, QStringLiteral("product:deleted"), QStringLiteral("product"), id,
                       QStringLiteral("Deleted %1").arg(before ? before->name : QString::number(id))});
    });
}

void CatalogService::addCategory(qint64 actorId, const NewCategory& input)
{
    m_store.transaction([&] {
        m_access.require(actorId, QStringLiteral("categories:manage"), kCategories);
        m_store.addCategory(input);
        // The store's addCategory returns no id, so the highest one is read back. This has to stay
        // inside the transaction and after the insert, or another writer's row could be the
        // highest.
        const auto id = m_store.database().selectOne(QStringLiteral("SELECT MAX(id) AS id FROM categories"));
        m_audit.logWithin(m_store.database(),
                          AuditEntry{actorId, QStringLiteral("category:created"), QStringLiteral("category"),
                                     id ? std::optional(id->integer(u"id")) : std::nullopt,
                                     QStringLiteral("Created category %1").arg(input.name.trimmed())});
    });
}

// Every update gets an entry, but the old and new values are filled in only when the name changed;
// a new colour or icon alone leaves both empty.
void CatalogService::updateCategory(qint64 actorId, qint64 id, const NewCategory& input)
{
    m_store.transaction([&] {
        m_access.require(actorId, QStringLiteral("categories:manage"), kCategories);
        // Read ahead of the update, which overwrites the name.
        const auto before =
            m_store.database().selectOne(QStringLiteral("SELECT name FROM categories WHERE id = $1"), {id});
        m_store.updateCategory(id, input);
        const QString was = before ? before->text(u"name") : QString();
        m_audit.logWithin(m_store.database(),
                          AuditEntry{actorId, QStringLiteral("category:updated"), QStringLiteral("category"), id,
                                     QStringLiteral("Updated category %1").arg(input.name.trimmed()),
                                     was == input.name.trimmed() ? std::nullopt : std::optional(was),
                                     was == input.name.trimmed() ? std::nullopt : std::optional(input.name.trimmed())});
    });
}

// Like a product, a category is only marked inactive; the products in it are not touched.
void CatalogService::deleteCategory(qint64 actorId, qint64 id)
{
    m_store.transaction([&] {
        m_access.require(actorId, QStringLiteral("categories:manage"), kCategories);
        const auto before =
            m_store.database().selectOne(QStringLiteral("SELECT name FROM categories WHERE id = $1"), {id});
        m_store.deleteCategory(id);
        m_audit.logWithin(
            m_store.database(),
            AuditEntry{
                actorId, QStringLiteral("category:deleted"), QStringLiteral("category"), id,
                QStringLiteral("Removed category %1").arg(before ? before->text(u"name") : QString::number(id))});
    });
}

void CatalogService::correctStock(qint64 actorId, qint64 productId, bool add, qint64 quantity)
{
    // Judged and written together: a sale between the two cannot change the direction.
    m_store.transaction([&] {
        // A product without a stock row counts as 0, so its first positive count is judged as a
        // raise.
        const qint64 current = m_store.stockOf(productId);
        // The stock this correction leads to decides the permission, not the sign of `quantity`.
        // With 10 held, adding -3 aims at 7 and needs the right to reduce; setting 12 aims at 12
        // and needs the right to add.
        const qint64 target = add ? current + quantity : quantity;
        if (target > current)
            m_access.require(actorId, QStringLiteral("inventory:add_stock"),
                             QStringLiteral("You don't have permission to add stock"));
        else if (target < current)
            m_access.require(actorId, QStringLiteral("inventory:reduce_stock"),
                             QStringLiteral("You don't have permission to reduce stock"));
        // `quantity` goes to the store as given, not as `target`: addStock adds it to the held
        // figure, adjustStock replaces the figure with it.
        if (add)
            m_store.addStock(productId, quantity);
        else
            m_store.adjustStock(productId, quantity);
        const std::optional<Product> product = m_store.getProduct(productId);
        // Read again after the write, so the entry records what the database now holds and not a
        // computed figure.
        const qint64 now = m_store.stockOf(productId);
        // A set is logged as "stock_set" in either direction; an add is named by its effect.
        // Adding -3 to 10 logs "inventory:stock_reduced" with "Tea: 10 → 7", and 10 and 7 as old
        // and new values.
        m_audit.logWithin(m_store.database(),
                          AuditEntry{actorId,
                                     !add            ? QStringLiteral("inventory:stock_set")
                                     : now < current ? QStringLiteral("inventory:stock_reduced")
                                                     : QStringLiteral("inventory:stock_added"),
                                     QStringLiteral("product"), productId,
                                     QStringLiteral("%1: %2 → %3")
                                         .arg(product ? product->name : QString::number(productId),
                                              QString::number(current), QString::number(now)),
                                     QString::number(current), QString::number(now)});
    });
}

// Permissions are checked once, ahead of the first row, and not again between batches.
csv::ImportResult CatalogService::importProducts(qint64 actorId,
                                                 const QList<csv::ImportRow>& rows,
                                                 const QList<Category>& categories,
                                                 const std::function<void(int)>& progress,
                                                 const std::atomic<bool>* cancel)
{
    m_access.require(actorId, QStringLiteral("products:manage"), kProducts);
    // Rows that fail valid() are left out of this test, so opening stock on a broken row does not
    // call for the stock permission.
    if (std::any_of(rows.cbegin(), rows.cend(),
                    [](const csv::ImportRow& r) { return r.valid() && r.opening_stock > 0; }))
        m_access.require(actorId, QStringLiteral("inventory:add_stock"),
                         QStringLiteral("You don't have permission to add stock"));
    const csv::ImportResult result = csv::importRows(m_store, rows, categories, progress, cancel);
    // A cancelled import gets no entry. logNow is used because this method holds no transaction to
    // log within.
    if (!result.cancelled)
        m_audit.logNow(AuditEntry{
            actorId, QStringLiteral("product:imported"), QStringLiteral("product"), std::nullopt,
            csv::importSummary(result), std::nullopt, std::nullopt,
            QJsonObject{{QStringLiteral("imported"), result.imported}, {QStringLiteral("skipped"), result.skipped}}});
    return result;
}

// Collects the pages in memory and so holds the whole file at once; `count` may be null.
QByteArray CatalogService::exportProducts(qint64 actorId,
                                          const ProductFilter& filter,
                                          const QList<Category>& categories,
                                          qsizetype* count)
{
    QByteArray out;
    const qsizetype n = exportProducts(actorId, filter, categories, [&out](const QByteArray& part) { out += part; });
    if (count)
        *count = n;
    return out;
}

qsizetype CatalogService::exportProducts(qint64 actorId,
                                         const ProductFilter& filter,
                                         const QList<Category>& categories,
                                         const std::function<void(const QByteArray&)>& put,
                                         const std::function<void(qsizetype)>& progress,
                                         const std::atomic<bool>* cancel)
{
    // Checked before the first put(), so a refused caller receives no bytes, not even the header.
    m_access.require(actorId, QStringLiteral("reports:view_costs"),
                     QStringLiteral("You don't have permission to export the catalogue"));
    constexpr int kPage = 2000;
    const QHash<qint64, QString> names = csv::categoryNames(categories);
    // An empty catalogue still yields the header line.
    put(csv::exportHeader());
    qsizetype written = 0;
    std::optional<PageKey> after;
    for (;;) {
        // `cancel` is looked at in this read. When it stops the export, the parts already handed
        // to `put` stay with the receiver.
        const QList<Product> page = m_store.getProductPage(filter, after, kPage, cancel);
        if (page.isEmpty())
            break;
        put(csv::exportRows(page, names));
        written += page.size();
        if (progress)
            progress(written);
        // A short page is the last one. 4500 products come as 2000, 2000 and 500 and stop here;
        // 4000 come as two full pages, and a third, empty one ends the loop above.
        if (page.size() < kPage)
            break;
        // Names may repeat, so the id is part of the key; with the name alone, products sharing
        // the last name of a page would be skipped.
        after = PageKey{page.last().name, page.last().id};
    }
    return written;
}

void CatalogService::addCustomer(qint64 actorId, const NewCustomer& input)
{
    m_store.transaction([&] {
        m_access.require(actorId, QStringLiteral("customers:manage"), kCustomers);
        m_store.addCustomer(input);
        // As for categories: the id is read back within the transaction that inserted the row.
        const auto id = m_store.database().selectOne(QStringLiteral("SELECT MAX(id) AS id FROM customers"));
        m_audit.logWithin(m_store.database(),
                          AuditEntry{actorId, QStringLiteral("customer:created"), QStringLiteral("customer"),
                                     id ? std::optional(id->integer(u"id")) : std::nullopt,
                                     QStringLiteral("Added customer %1").arg(input.name.trimmed())});
    });
}

} // namespace kovira
