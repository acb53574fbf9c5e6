/*
 * Builds and runs the SQL for products, categories, stock and customers. Product listings share
 * one column list and one set of joins, and readProducts turns their rows into Product values.
 * Listings, counts and stock figures go to a reader and can mostly be cancelled, while getProduct,
 * stockOf and the writes use the store's own connection and so see what an open transaction has
 * written. Methods that write several rows open a transaction themselves and may be called inside
 * one begun through transaction(). Deleting a product or category clears is_active, which the
 * listings test; removeImported takes rows out for good.
 */
#include "app/catalog/catalog_store.h"

#include "app/catalog/catalog_rules.h"
#include "app/catalog/sku.h"
#include "app/common/amounts.h"

#include "host/error.h"

#include <QHash>

namespace kovira {

namespace {

// Reads listing rows straight from the statement: a catalogue search can return thousands of
// rows, and boxing every cell first would cost as much as the query itself.
QList<Product> readProducts(const Database& db,
                            const QString& sql,
                            const QVariantList& values,
                            bool onReader = false,
                            const std::atomic<bool>* cancel = nullptr)
{
    QList<Product> out;
    // Column positions in the result; -1 means the query did not select that column.
    int id = -1, sku = -1, name = -1, description = -1, category = -1, barcode = -1, cost = -1, price = -1,
        minLevel = -1, reorder = -1, unit = -1, active = -1, favorite = -1, track = -1, created = -1, updated = -1,
        stock = -1, catName = -1, catIcon = -1, catColor = -1, catRow = -1, taxClass = -1;
    bool mapped = false;
    // Runs once per row. The first row fills in the positions by column name and later rows reuse
    // them, so names are not looked up for each cell.
    const auto each = [&](const SqlCursor& c) {
        if (!mapped) {
            // The keys have to match the column names and aliases of the listing SELECT; an alias
            // changed there alone would quietly leave its field at the default.
            const QHash<QString, int*> wanted = {{QStringLiteral("id"), &id},
                                                 {QStringLiteral("sku"), &sku},
                                                 {QStringLiteral("name"), &name},
                                                 {QStringLiteral("description"), &description},
                                                 {QStringLiteral("category_id"), &category},
                                                 {QStringLiteral("barcode"), &barcode},
                                                 {QStringLiteral("cost_price"), &cost},
                                                 {QStringLiteral("selling_price"), &price},
                                                 {QStringLiteral("min_stock_level"), &minLevel},
                                                 {QStringLiteral("reorder_point"), &reorder},
                                                 {QStringLiteral("unit"), &unit},
                                                 {QStringLiteral("is_active"), &active},
                                                 {QStringLiteral("is_favorite"), &favorite},
                                                 {QStringLiteral("track_inventory"), &track},
                                                 {QStringLiteral("created_at"), &created},
                                                 {QStringLiteral("updated_at"), &updated},
                                                 {QStringLiteral("quantity_on_hand"), &stock},
                                                 {QStringLiteral("category_name"), &catName},
                                                 {QStringLiteral("category_icon"), &catIcon},
                                                 {QStringLiteral("category_color"), &catColor},
                                                 {QStringLiteral("category_row_id"), &catRow},
                                                 {QStringLiteral("tax_class"), &taxClass}};
            // Columns not in the map give a null slot and are skipped, so a new column in products
            // does no harm to "p.*". If a name came up twice, the later column would win.
            for (int i = 0; i < c.columnCount(); ++i)
                if (int* slot = wanted.value(c.columnName(i)))
                    *slot = i;
            mapped = true;
        }
        // A column that was not selected reads as empty text or 0 and does not fail.
        auto text = [&c](int i) { return i < 0 ? QString() : c.text(i); };
        auto integer = [&c](int i) { return i < 0 ? 0 : c.integer(i); };
        Product p;
        p.id = integer(id);
        p.sku = text(sku);
        p.name = text(name);
        p.description = text(description);
        // NULL leaves the optional unset, keeping "no category" apart from an id of 0.
        if (category >= 0 && !c.isNull(category))
            p.category_id = c.integer(category);
        p.barcode = text(barcode);
        p.cost_price = cost < 0 ? 0 : c.real(cost);
        p.selling_price = price < 0 ? 0 : c.real(price);
        p.min_stock_level = integer(minLevel);
        p.reorder_point = integer(reorder);
        p.unit = text(unit);
        p.is_active = integer(active) != 0;
        p.is_favorite = integer(favorite) != 0;
        p.track_inventory = integer(track) != 0;
        p.created_at = text(created);
        p.updated_at = text(updated);
        p.quantity_on_hand = integer(stock);
        p.category_name = text(catName);
        p.category_icon = text(catIcon);
        p.category_color = text(catColor);
        // Tells whether the join found a category row, which a filled category_id alone does not
        // prove.
        p.hasCategoryRow = catRow >= 0 && !c.isNull(catRow);
        if (taxClass >= 0 && !c.isNull(taxClass))
            p.tax_class = c.text(taxClass);
        out.append(std::move(p));
    };
    // The reader takes `cancel`; the store's own connection ignores it, but is the one that sees
    // rows not yet committed.
    if (onReader)
        db.readEach(sql, values, each, cancel);
    else
        db.selectEach(sql, values, each);
    return out;
}

// A product without a stock row shows 0. The aliases are the names readProducts looks for.
const QString kListingColumns =
    QStringLiteral("SELECT p.*, COALESCE(i.quantity_on_hand, 0) AS quantity_on_hand, c.name AS category_name, "
                   "c.icon AS category_icon, c.color AS category_color, c.id AS category_row_id ");
// Left joins keep products that have no stock row or category. The category's is_active is not
// tested, so products of a removed category still show its name, icon and colour.
const QString kListingJoins = QStringLiteral(" LEFT JOIN inventory i ON i.product_id = p.id "
                                             "LEFT JOIN categories c ON c.id = p.category_id ");

// Above this many trigram hits a fragment is common: walking the name index finds a page
// sooner than sorting every hit.
constexpr int kFewHits = 5000;

// A search text the trigram index can answer: three characters or more, no LIKE wildcard.
bool indexable(const QString& search)
{
    // A trigram index has no entry for shorter text, and a quoted phrase would take "%" and "_"
    // literally and miss rows that LIKE finds.
    return search.size() >= 3 && !search.contains(u'%') && !search.contains(u'_');
}

// Makes the text one quoted FTS phrase, so words such as AND or a minus sign are searched for and
// not read as operators. Inner quotes are doubled: 12" pipe becomes "12"" pipe".
QString ftsPhrase(const QString& search)
{
    return u'"' + QString(search).replace(u'"', QStringLiteral("\"\"")) + u'"';
}

// Built from the two constants above and has to stay below them, because objects in one file are
// initialised in order. It ends in a condition, so callers can append " AND ...".
const QString kListingSelect =
    kListingColumns + QStringLiteral("FROM products p") + kListingJoins + QStringLiteral("WHERE p.is_active = 1");

// Values bound to numbered placeholders as a query is put together: each call answers "$n".
struct SqlParams
{
    QVariantList values;
    // The answer is the number of the value just added: the first call gives "$1", the second
    // "$2". Two calls within one expression may run in either order, since each mark carries its
    // own number.
    QString operator()(const QVariant& v)
    {
        values.append(v);
        return QStringLiteral("$%1").arg(values.size());
    }
};

// The product columns an update may name (they are written into the SQL text).
const QStringList kEditableProductColumns = {QStringLiteral("sku"),           QStringLiteral("name"),
                                             QStringLiteral("description"),   QStringLiteral("category_id"),
                                             QStringLiteral("barcode"),       QStringLiteral("cost_price"),
                                             QStringLiteral("selling_price"), QStringLiteral("unit"),
                                             QStringLiteral("is_favorite"),   QStringLiteral("track_inventory"),
                                             QStringLiteral("is_active"),     QStringLiteral("min_stock_level"),
                                             QStringLiteral("reorder_point"), QStringLiteral("tax_class")};

// Used on writes, where empty text means the caller gave no value.
QString orDefault(const QString& text, const QString& fallback)
{
    return text.isEmpty() ? fallback : text;
}

} // namespace

// Keeps a reference, so the accessor has to outlive the store. Each method asks it for the
// connection anew.
CatalogStore::CatalogStore(ConnectionAccessor& connection) : m_connection(connection) {}

// Runs on the store's own connection and so becomes part of a transaction already open there.
void CatalogStore::run(const QString& sql, const QVariantList& values)
{
    m_connection.get().execute(sql, values);
}

SqlRows CatalogStore::query(const QString& sql, const QVariantList& values) const
{
    return m_connection.get().select(sql, values);
}

// Expects the list sorted by name. The stable sort keeps that order among equal sort_order values:
// Bread (1), Cake (0), Tea (1) becomes Cake, Bread, Tea.
QList<Category> inDisplayOrder(QList<Category> byName)
{
    std::stable_sort(byName.begin(), byName.end(),
                     [](const Category& a, const Category& b) { return a.sort_order < b.sort_order; });
    return byName;
}

// The full listing without a limit. An empty filter returns all active products.
QList<Product> CatalogStore::getProducts(const ProductFilter& filter) const
{
    QString sql = kListingSelect;
    QVariantList values;
    if (filter.category_id) {
        values.append(*filter.category_id);
        sql += QStringLiteral(" AND p.category_id = $%1").arg(values.size());
    }
    if (!filter.search.isEmpty()) {
        // Bound as a parameter and not escaped: "%" and "_" act as wildcards, as documented.
        values.append(QString(u'%' + filter.search + u'%'));
        // One numbered placeholder is named three times, so the pattern is bound once.
        const QString n = QStringLiteral("$%1").arg(values.size());
        sql += QStringLiteral(" AND (p.name LIKE %1 OR p.sku LIKE %1 OR p.barcode LIKE %1)").arg(n);
    }
    // The id settles the order of products with the same name, so two reads of the same data
    // agree.
    sql += QStringLiteral(" ORDER BY p.name, p.id");
    // On a reader: a whole-catalogue read (an export) never holds up a sale.
    return readProducts(m_connection.get(), sql, values, true);
}

// One page in (name, id) order, by one of three routes. A numbered page without search or key
// finds its ids in the index first; a search with few trigram hits starts from those hits;
// anything else walks the name index. The routes differ in cost and not in which products belong
// to the page, so a new condition has to go into `where`, and into the inner id query as well.
QList<Product> CatalogStore::getProductPage(const ProductFilter& filter,
                                            const std::optional<PageKey>& after,
                                            int limit,
                                            const std::atomic<bool>* cancel,
                                            qint64 offset) const
{
    const Database db = m_connection.get();
    SqlParams bind;
    // A reference, not a copy: values bound further down must still reach the statement.
    QVariantList& values = bind.values;
    QStringList where{QStringLiteral("p.is_active = 1")};
    // Kept so that the inner query for numbered pages can name the same placeholder again.
    QString categoryMark;
    if (filter.category_id) {
        categoryMark = bind(*filter.category_id);
        where << QStringLiteral("p.category_id = ") + categoryMark;
    }
    // Compares the pair as a whole. After ("Tea", 7) come ("Tea", 9) and ("Water", 1), but not
    // ("Tea", 5). The key is a position and not a row, so paging goes on even if that product has
    // since been removed.
    if (after)
        where << QStringLiteral("(p.name, p.id) > (%1, %2)").arg(bind(after->name), bind(after->id));
    bool fewHits = false;
    if (!filter.search.isEmpty()) {
        // The same LIKE test as the full listing decides what is found; the trigram index only
        // narrows the rows it runs on. "%" and "_" keep their wildcard meaning.
        const QString like = bind(QString(u'%' + filter.search + u'%'));
        where << QStringLiteral("(p.name LIKE %1 OR p.sku LIKE %1 OR p.barcode LIKE %1)").arg(like);
        if (indexable(filter.search)) {
            // The inner LIMIT stops the count at 5001, so a very common fragment costs no more
            // than that. The hits are counted over the whole index, without regard to category or
            // is_active.
            const qint64 hits =
                db.read(QStringLiteral("SELECT COUNT(*) AS n FROM (SELECT rowid FROM products_fts WHERE products_fts "
                                       "MATCH $1 LIMIT $2)"),
                        {ftsPhrase(filter.search), kFewHits + 1}, cancel)
                    .first()
                    .integer(u"n");
            // 5000 hits still count as few; 5001 means the count was cut off and the true number
            // is unknown.
            fewHits = hits <= kFewHits;
        }
    }
    // With a search or a key this route is not taken, and the offset is appended to the ordinary
    // query at the end.
    if (offset > 0 && filter.search.isEmpty() && !after) {
        // A numbered page deep in the catalogue: skip along the name index alone (no table
        // rows), then read just the page's rows.
        QString ids;
        // The inner query repeats the category condition, because its LIMIT and OFFSET must count
        // only rows that belong to the listing.
        if (filter.category_id)
            ids = QStringLiteral("SELECT id FROM products INDEXED BY idx_products_category_listing WHERE is_active = 1 "
                                 "AND category_id = ") +
                  categoryMark;
        else
            ids = QStringLiteral("SELECT id FROM products INDEXED BY idx_products_listing WHERE is_active = 1");
        const QString limitMark = bind(limit);
        const QString offsetMark = bind(offset);
        // With limit 50 and offset 10000, some 10050 index entries are passed over, but only 50
        // products are read with their stock and category.
        ids += QStringLiteral(" ORDER BY name, id LIMIT %1 OFFSET %2").arg(limitMark, offsetMark);
        where << QStringLiteral("p.id IN (") + ids + u')';
        // The outer ORDER BY is needed: IN picks the rows but promises no order.
        return readProducts(db,
                            kListingColumns + QStringLiteral("FROM products p") + kListingJoins +
                                QStringLiteral("WHERE ") + where.join(QStringLiteral(" AND ")) +
                                QStringLiteral(" ORDER BY p.name, p.id"),
                            values, true, cancel);
    }
    QString from;
    // CROSS JOIN makes SQLite keep the written order, with the hits outside and products looked up
    // by id. The LIKE condition in `where` still applies to each hit.
    if (fewHits) {
        // A rare fragment: fetch its few hits by id, then sort them.
        from = QStringLiteral("FROM (SELECT rowid AS hit FROM products_fts WHERE products_fts MATCH %1) f "
                              "CROSS JOIN products p ON p.id = f.hit")
                   .arg(bind(ftsPhrase(filter.search)));
    } else {
        // No search or a common one: walk the name index in order until the page is full.
        from = filter.category_id ? QStringLiteral("FROM products p INDEXED BY idx_products_category_listing")
                                  : QStringLiteral("FROM products p INDEXED BY idx_products_listing");
    }
    // The limit is bound last, after the marks used in `where` and `from`; the numbers in the text
    // keep each value in its place.
    QString sql = kListingColumns + from + kListingJoins + QStringLiteral("WHERE ") +
                  where.join(QStringLiteral(" AND ")) + QStringLiteral(" ORDER BY p.name, p.id LIMIT ") + bind(limit);
    if (offset > 0)
        sql += QStringLiteral(" OFFSET ") + bind(offset);
    return readProducts(db, sql, values, true, cancel);
}

// Counts what getProductPage would list over all its pages, so the conditions of both have to
// change together.
qint64 CatalogStore::countProducts(const ProductFilter& filter, const std::atomic<bool>* cancel) const
{
    const Database db = m_connection.get();
    QVariantList values;
    QString sql = QStringLiteral("SELECT COUNT(*) AS n FROM products p WHERE p.is_active = 1");
    if (filter.category_id) {
        values.append(*filter.category_id);
        sql += QStringLiteral(" AND p.category_id = $%1").arg(values.size());
    }
    if (!filter.search.isEmpty()) {
        values.append(QString(u'%' + filter.search + u'%'));
        sql += QStringLiteral(" AND (p.name LIKE $%1 OR p.sku LIKE $%1 OR p.barcode LIKE $%1)").arg(values.size());
        // The index test is added to the LIKE test and does not replace it; it spares running LIKE
        // over the whole catalogue.
        if (indexable(filter.search)) {
            values.append(ftsPhrase(filter.search));
            sql += QStringLiteral(" AND p.id IN (SELECT rowid FROM products_fts WHERE products_fts MATCH $%1)")
                       .arg(values.size());
        }
    }
    // COUNT without GROUP BY gives one row even when nothing matches, so first() has a row to
    // read.
    return db.read(sql, values, cancel).first().integer(u"n");
}

// A barcode match wins over a SKU match: if "123" is the barcode of one product and the SKU of
// another, the first is returned.
std::optional<Product> CatalogStore::findByCode(const QString& code, std::optional<qint64> categoryId) const
{
    const QString trimmed = code.trimmed();
    // Blank input stops here, as it could otherwise match a product whose stored barcode is empty
    // text.
    if (trimmed.isEmpty())
        return std::nullopt;
    const Database db = m_connection.get();
    // Barcode first, then SKU, in any case: each one indexed equality lookup.
    for (const char* column : {"barcode", "sku"}) {
        // Started afresh for each column, so "$1" is the code and "$2" the category in both
        // rounds. INDEXED BY makes the statement fail if the named index does not exist, so the
        // two belong together.
        QVariantList values{trimmed};
        // Named, not left to the planner: without statistics it may walk is_active instead.
        QString sql = kListingColumns +
                      QStringLiteral("FROM products p INDEXED BY idx_products_%1_nocase").arg(QLatin1String(column)) +
                      kListingJoins +
                      QStringLiteral("WHERE p.%1 = $1 COLLATE NOCASE AND p.is_active = 1").arg(QLatin1String(column));
        // Part of the query and not a check afterwards: a barcode found in another category does
        // not end the search, and the SKU is still tried.
        if (categoryId) {
            values.append(*categoryId);
            sql += QStringLiteral(" AND p.category_id = $2");
        }
        // Should several products share the code, the first by name and id is taken, so the same
        // code keeps giving the same product.
        sql += QStringLiteral(" ORDER BY p.name, p.id LIMIT 1");
        const QList<Product> found = readProducts(db, sql, values, true);
        if (!found.isEmpty())
            return found.first();
    }
    return std::nullopt;
}

// The result follows no promised order and may be shorter than `ids`: unknown ids are missing and
// repeated ones come once. Inactive products are included, so callers must match rows by id and
// not by position.
QList<Product> CatalogStore::getProductsByIds(const QList<qint64>& ids) const
{
    // Nothing to ask for, so no statement is run.
    if (ids.isEmpty())
        return {};
    QVariantList values;
    QStringList marks;
    for (const qint64 id : ids) {
        values.append(id);
        marks.append(QStringLiteral("$%1").arg(values.size()));
    }
    return readProducts(m_connection.get(),
                        kListingColumns + QStringLiteral("FROM products p") + kListingJoins +
                            QStringLiteral("WHERE p.id IN (") + marks.join(u',') + u')',
                        values, true);
}

// No is_active test here, so a removed product can still be read by its id.
std::optional<Product> CatalogStore::getProduct(qint64 id) const
{
    // On the store's own connection: the services read the row they change inside their
    // transaction.
    const QList<Product> found = readProducts(
        m_connection.get(),
        kListingColumns + QStringLiteral("FROM products p") + kListingJoins + QStringLiteral("WHERE p.id = $1"), {id});
    return found.isEmpty() ? std::nullopt : std::optional(found.first());
}

// Inserts the product, reads it back and gives it a stock row, in one transaction. A missing
// category becomes 1, an empty unit "pcs" and an empty tax class "B".
Product CatalogStore::addProduct(const NewProduct& in)
{
    const Database db = m_connection.get();
    Product result;
    db.transaction([&] {
        db.execute(QStringLiteral("INSERT INTO products (sku, name, description, category_id, barcode, cost_price, "
                                  "selling_price, unit, is_favorite, track_inventory, tax_class) "
                                  "VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11)"),
                   {in.sku, in.name, in.description, in.category_id.value_or(1), in.barcode, in.cost_price,
                    in.selling_price, orDefault(in.unit, QStringLiteral("pcs")), in.is_favorite ? 1 : 0,
                    in.track_inventory ? 1 : 0, orDefault(in.tax_class, QStringLiteral("B"))});
        // Read on the writing connection, since a reader would not see the row before the commit.
        // The SKU is unique and so finds just this product, with the id and the columns the
        // database filled in.
        const QList<Product> back = readProducts(db,
                                                 kListingColumns + QStringLiteral("FROM products p") + kListingJoins +
                                                     QStringLiteral("WHERE p.sku = $1"),
                                                 {in.sku});
        if (back.isEmpty())
            throw Error(QStringLiteral("The new product could not be read back"));
        result = back.first();
        // A stock row that already exists for the product is left as it is.
        db.execute(QStringLiteral("INSERT OR IGNORE INTO inventory (product_id, quantity_on_hand) VALUES ($1, $2)"),
                   {result.id, in.opening_stock});
    });
    // The product was read back before this stock row was written, so its own figure does not yet
    // show the opening stock.
    result.quantity_on_hand = in.opening_stock;
    return result;
}

namespace {

// Used both to fill the stage and to copy from it into products, so one order serves both sides.
// The values bound for the stage have to follow it too.
const QString kStageColumns = QStringLiteral("sku, name, description, category_id, barcode, cost_price, selling_price, "
                                             "unit, is_favorite, track_inventory, tax_class");

} // namespace

// Adds a batch in one transaction: rows are staged, SKU clashes settled, the rest inserted
// together, with oneByOne as the fallback. `refused` holds positions in `items` with the reason,
// `added` the new ids in row order. `items` is taken by value because oneByOne writes new SKUs
// into it.
CatalogStore::BatchResult CatalogStore::addProductBatch(QList<BatchItem> items, const std::atomic<bool>* cancel)
{
    // Thrown to leave the transaction through its error path, so a cancelled batch is undone, and
    // caught again below so the caller does not see it.
    struct Cancelled
    {
    };
    const Database db = m_connection.get();
    BatchResult result;
    // One row at a time: the way for a batch the set-wise insert could not take whole.
    const auto oneByOne = [&] {
        for (int i = 0; i < items.size(); ++i) {
            if (cancel && cancel->load())
                throw Cancelled{};
            // Not const: a regenerated SKU is stored here for the next attempt.
            NewProduct& p = items[i].product;
            // A refused INSERT leaves nothing (SQLite undoes that one statement, its
            // triggers included). No savepoint per row: the search index flushes at each
            // one, which made a large import ten times slower. A failure that ended the
            // whole transaction (a full disk) fails the batch instead of being counted.
            for (int attempt = 0;; ++attempt) {
                qint64 id = 0;
                try {
                    id = db.execute(QStringLiteral("INSERT INTO products (sku, name, description, category_id, "
                                                   "barcode, cost_price, selling_price, unit, is_favorite, "
                                                   "track_inventory, tax_class) VALUES ($1, $2, $3, $4, $5, $6, $7, "
                                                   "$8, $9, $10, $11)"),
                                    {p.sku, p.name, p.description, p.category_id.value_or(1),
                                     p.barcode.isEmpty() ? QVariant() : QVariant(p.barcode), p.cost_price,
                                     p.selling_price, orDefault(p.unit, QStringLiteral("pcs")), p.is_favorite ? 1 : 0,
                                     p.track_inventory ? 1 : 0, orDefault(p.tax_class, QStringLiteral("B"))})
                             .lastInsertId;
                } catch (const Error& e) {
                    // Without a transaction the rows added before are gone as well, so going on
                    // would report products that do not exist.
                    if (!db.inTransaction())
                        throw;
                    // Recognised by SQLite's message text. Other broken rules are refused at once,
                    // as a new SKU would not cure them.
                    const bool skuTaken = e.message().contains(QLatin1String("UNIQUE constraint failed: products.sku"));
                    // A SKU the user gave is never replaced. A generated one gets up to 8 new
                    // tries, so a row is inserted at most 9 times before it is refused.
                    if (skuTaken && !items[i].generatedFrom.isEmpty() && attempt < 8) {
                        p.sku = sku::generate(items[i].generatedFrom);
                        continue;
                    }
                    result.refused.append({i, e.message()});
                    break;
                }
                try {
                    db.execute(QStringLiteral("INSERT OR IGNORE INTO inventory (product_id, quantity_on_hand) "
                                              "VALUES ($1, $2)"),
                               {id, p.opening_stock});
                } catch (const Error& e) {
                    if (!db.inTransaction())
                        throw;
                    // No product without its stock row.
                    db.execute(QStringLiteral("DELETE FROM products WHERE id = $1"), {id});
                    result.refused.append({i, e.message()});
                    break;
                }
                // Reached only when both the product and its stock row are in.
                result.added.append(id);
                break;
            }
        }
    };
    try {
        db.transaction([&] {
            // The set-wise way looks at `cancel` once, here; oneByOne looks before each row.
            if (cancel && cancel->load())
                throw Cancelled{};
            // The batch is staged, checked, then moved with one INSERT ... SELECT: the search
            // index's trigger runs inside one statement, so the index is written once per batch
            // and not flushed row by row (ten times faster for a large import).
            db.execute(
                QStringLiteral("CREATE TEMP TABLE IF NOT EXISTS import_stage (pos INTEGER PRIMARY KEY, "
                               "sku TEXT, name TEXT, description TEXT, category_id INTEGER, barcode TEXT, "
                               "cost_price REAL, selling_price REAL, unit TEXT, is_favorite INTEGER, "
                               "track_inventory INTEGER, tax_class TEXT, opening_stock INTEGER, generated TEXT)"));
            // Serves the search for an earlier staged row with the same SKU, which would otherwise
            // scan the stage once per row.
            db.execute(QStringLiteral("CREATE INDEX IF NOT EXISTS temp.import_stage_sku ON import_stage(sku)"));
            // A temporary table lasts as long as its connection, so rows of the previous batch may
            // still be in it.
            db.execute(QStringLiteral("DELETE FROM temp.import_stage"));
            for (int i = 0; i < items.size(); ++i) {
                const NewProduct& p = items.at(i).product;
                // `pos` is the index in `items`, which lets a refusal name the caller's row. An
                // empty barcode is stored as NULL, which equals nothing, so products without one
                // do not count as sharing it.
                db.execute(QStringLiteral("INSERT INTO temp.import_stage (pos, ") + kStageColumns +
                               QStringLiteral(", opening_stock, generated) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, "
                                              "$10, $11, $12, $13, $14)"),
                           {i, p.sku, p.name, p.description, p.category_id.value_or(1),
                            p.barcode.isEmpty() ? QVariant() : QVariant(p.barcode), p.cost_price, p.selling_price,
                            orDefault(p.unit, QStringLiteral("pcs")), p.is_favorite ? 1 : 0, p.track_inventory ? 1 : 0,
                            orDefault(p.tax_class, QStringLiteral("B")), p.opening_stock,
                            items.at(i).generatedFrom.isEmpty() ? QVariant() : QVariant(items.at(i).generatedFrom)});
            }
            // SKUs already taken, by the catalogue or an earlier row: generated ones are made
            // again, given ones are refused as the database would refuse them.
            const QString taken = QStringLiteral(
                "SELECT pos, generated FROM temp.import_stage s WHERE EXISTS (SELECT 1 FROM products p WHERE "
                "p.sku = s.sku) OR EXISTS (SELECT 1 FROM temp.import_stage t WHERE t.sku = s.sku AND t.pos < s.pos) "
                "ORDER BY pos");
            // Repeats because a regenerated SKU may be taken too. If rows 0 and 1 both bring "A1"
            // and the catalogue does not have it, row 0 keeps it and only row 1 clashes.
            for (int round = 0;; ++round) {
                const SqlRows clashes = db.select(taken);
                bool regenerated = false;
                for (const SqlRow& r : clashes) {
                    // Eight rounds of new SKUs are tried; a generated SKU still taken after that
                    // is refused like a given one.
                    if (!r.isNull(u"generated") && round < 8) {
                        db.execute(QStringLiteral("UPDATE temp.import_stage SET sku = $2 WHERE pos = $1"),
                                   {r.integer(u"pos"), sku::generate(r.text(u"generated"))});
                        regenerated = true;
                    } else {
                        // The same words SQLite uses, so the reason reads alike on both ways of
                        // inserting.
                        result.refused.append(
                            {int(r.integer(u"pos")), QStringLiteral("UNIQUE constraint failed: products.sku")});
                        // Refused rows have to leave the stage, or the insert below would fail on
                        // them and send the whole batch to oneByOne.
                        db.execute(QStringLiteral("DELETE FROM temp.import_stage WHERE pos = $1"), {r.integer(u"pos")});
                    }
                }
                // Taking rows out cannot cause a new clash, so another look is needed only after a
                // SKU has changed.
                if (!regenerated)
                    break;
            }
            try {
                // Each row comes with the alert its opening stock will give it (a new product is
                // active, with no minimum or reorder point of its own), so neither its own
                // trigger nor its stock row's moves it again; were it to differ, the stock row's
                // trigger would correct it.
                const QString alerting = QStringLiteral(
                    "track_inventory = 1 AND COALESCE(opening_stock, 0) <= MAX(0, COALESCE(NULLIF((SELECT CAST(value "
                    "AS INTEGER) FROM settings WHERE key = 'low_stock_threshold'), 0), 5))");
                // With the setting absent or 0 the limit is 5. Opening stock 0 gives alert 0 with
                // quantity 0, stock 5 gives alert 1 with quantity 5, and stock 6 or an untracked
                // product leaves both NULL, as CASE has no ELSE. Ordering by pos inserts the rows
                // in the caller's order.
                db.execute(QStringLiteral("INSERT INTO products (") + kStageColumns +
                           QStringLiteral(", stock_alert, stock_alert_quantity) SELECT ") + kStageColumns +
                           QStringLiteral(", CASE WHEN ") + alerting +
                           QStringLiteral(" THEN COALESCE(opening_stock, 0) > 0 END, CASE WHEN ") + alerting +
                           QStringLiteral(" THEN COALESCE(opening_stock, 0) END FROM temp.import_stage ORDER BY pos"));
            } catch (const Error&) {
                // As in oneByOne: if the transaction itself has ended there is nothing left to
                // continue in.
                if (!db.inTransaction())
                    throw;
                // A row the set-wise insert could not take (a rule of the database): go row by
                // row, so only that row is refused. The failed statement left nothing.
                result.refused.clear();
                oneByOne();
                // Leaves only the lambda: the transaction ends normally, with what oneByOne added
                // and refused.
                return;
            }
            // Products are matched to staged rows by SKU, which is unique by now on both sides.
            // This is how the opening stock finds the new ids, since one INSERT ... SELECT does
            // not report them.
            db.execute(QStringLiteral("INSERT OR IGNORE INTO inventory (product_id, quantity_on_hand) SELECT p.id, "
                                      "s.opening_stock FROM temp.import_stage s JOIN products p ON p.sku = s.sku"));
            for (const SqlRow& r : db.select(QStringLiteral("SELECT p.id FROM temp.import_stage s JOIN products p ON "
                                                            "p.sku = s.sku ORDER BY s.pos")))
                result.added.append(r.integer(u"id"));
            // Each round appends its refusals behind those of the round before, so row 7 may stand
            // ahead of row 3 until this sort.
            std::sort(result.refused.begin(), result.refused.end());
        });
    } catch (const Cancelled&) {
        // Both lists are empty because nothing of the batch was kept.
        return BatchResult{{}, {}, true};
    }
    return result;
}

void CatalogStore::refreshStatistics()
{
    const Database db = m_connection.get();
    // Has to come before ANALYZE: it bounds how many rows are examined per index, which keeps the
    // run short on a large catalogue at the price of approximate figures.
    db.execute(QStringLiteral("PRAGMA analysis_limit = 1000"));
    // The catalogue's tables only: never the search index's own (see the connection's set-up).
    db.execute(QStringLiteral("ANALYZE products; ANALYZE inventory"));
}

// Really deletes the rows, unlike deleteProduct. One transaction covers all chunks, so either
// every id is removed or none; an empty list does nothing.
void CatalogStore::removeImported(const QList<qint64>& ids)
{
    const Database db = m_connection.get();
    db.transaction([&] {
        // Chunks keep the number of placeholders per statement bounded: 1200 ids go as 500, 500
        // and 200.
        for (qsizetype from = 0; from < ids.size(); from += 500) {
            const QList<qint64> chunk = ids.mid(from, 500);
            QStringList marks;
            QVariantList values;
            for (const qint64 id : chunk) {
                values.append(id);
                marks.append(QStringLiteral("$%1").arg(values.size()));
            }
            const QString in = marks.join(u',');
            // Stock rows go first, so none is left pointing at a product that is gone. Both
            // statements use the same marks and values.
            db.execute(QStringLiteral("DELETE FROM inventory WHERE product_id IN (") + in + u')', values);
            db.execute(QStringLiteral("DELETE FROM products WHERE id IN (") + in + u')', values);
        }
    });
}

// Writes just the columns named in `changes`. An id that does not exist changes nothing and raises
// no error; an empty map still moves updated_at.
void CatalogStore::updateProduct(qint64 id, const QVariantMap& changes)
{
    QStringList sets;
    QVariantList values;
    for (auto it = changes.cbegin(); it != changes.cend(); ++it) {
        // Column names cannot be bound as values and go into the SQL text, so only listed ones may
        // pass. The throw comes before any statement has run.
        if (!kEditableProductColumns.contains(it.key()))
            throw Error(QStringLiteral("Unknown product field: %1").arg(it.key()));
        values.append(it.value());
        sets.append(it.key() + QStringLiteral(" = $%1").arg(values.size()));
    }
    sets.append(QStringLiteral("updated_at = CURRENT_TIMESTAMP"));
    // The id is bound last and takes the next number: changes to name and selling_price use $1 and
    // $2, and the id is $3.
    values.append(id);
    run(QStringLiteral("UPDATE products SET ") + sets.join(QStringLiteral(", ")) +
            QStringLiteral(" WHERE id = $%1").arg(values.size()),
        values);
}

// Hides the product from listings and keeps its row. Its SKU stays taken, as the check for taken
// SKUs in addProductBatch counts inactive products too.
void CatalogStore::deleteProduct(qint64 id)
{
    run(QStringLiteral("UPDATE products SET is_active = 0 WHERE id = $1"), {id});
}

// Active categories by name, the order inDisplayOrder expects.
QList<Category> CatalogStore::getCategories() const
{
    QList<Category> out;
    for (const SqlRow& r : query(QStringLiteral("SELECT * FROM categories WHERE is_active = 1 ORDER BY name"))) {
        // Filled by position, so the order has to follow the fields as Category declares them.
        out.append(Category{r.integer(u"id"), r.text(u"name"), r.text(u"description"), r.text(u"color"),
                            r.text(u"icon"), int(r.integer(u"sort_order"))});
    }
    return out;
}

// An empty colour or icon is replaced by the default, so the stored row has both.
void CatalogStore::addCategory(const NewCategory& in)
{
    run(QStringLiteral(
            "INSERT INTO categories (name, description, color, icon, sort_order) VALUES ($1, $2, $3, $4, $5)"),
        {in.name, in.description, orDefault(in.color, QStringLiteral("#94a3b8")),
         orDefault(in.icon, QStringLiteral("📦")), in.sort_order});
}

// Overwrites all five fields. An empty colour or icon resets it to the default and does not keep
// the old one, so callers have to pass the full set.
void CatalogStore::updateCategory(qint64 id, const NewCategory& in)
{
    run(QStringLiteral("UPDATE categories SET name = $1, description = $2, color = $3, icon = $4, sort_order = $5 "
                       "WHERE id = $6"),
        {in.name, in.description, orDefault(in.color, QStringLiteral("#94a3b8")),
         orDefault(in.icon, QStringLiteral("📦")), in.sort_order, id});
}

// Products keep their category_id, and listings go on showing the category's name; only
// getCategories leaves it out.
void CatalogStore::deleteCategory(qint64 id)
{
    run(QStringLiteral("UPDATE categories SET is_active = 0 WHERE id = $1"), {id});
}

// Counts active products only, so a category may still have removed products when this answers 0.
qint64 CatalogStore::getCategoryProductCount(qint64 id) const
{
    const SqlRows rows =
        query(QStringLiteral("SELECT COUNT(*) AS count FROM products WHERE category_id = $1 AND is_active = 1"), {id});
    return rows.isEmpty() ? 0 : rows.first().integer(u"count");
}

namespace {

// Rows whose name or SKU holds the text in any case (Qt's toLower on both sides); narrowed by
// the trigram index when the text is long enough and plain ASCII (where both fold alike).
QString inventorySearch(const QString& search, SqlParams& bind)
{
    // No search adds no condition. Otherwise the result starts with " AND", so it has to follow
    // another condition.
    if (search.isEmpty())
        return {};
    // instr() looks for the text literally, so "%" and "_" are ordinary characters here, unlike in
    // getProductPage. unicode_lower is not built into SQLite and has to be registered on the
    // connection that runs this.
    const QString needle = bind(search.toLower());
    QString where = QStringLiteral(" AND (instr(unicode_lower(p.name), %1) > 0 OR instr(unicode_lower(p.sku), %1) > 0)")
                        .arg(needle);
    bool ascii = true;
    for (const QChar c : search)
        ascii = ascii && c.unicode() < 0x80;
    // No wildcard test is needed, as the condition above is literal too. The index may also offer
    // rows that match in other columns; the instr() condition drops those.
    if (ascii && search.size() >= 3)
        where += QStringLiteral(" AND p.id IN (SELECT rowid FROM products_fts WHERE products_fts MATCH %1)")
                     .arg(bind(ftsPhrase(search)));
    return where;
}

} // namespace

CatalogStore::InventoryFigures
CatalogStore::inventoryFigures(const QString& search, int threshold, const std::atomic<bool>* cancel) const
{
    const Database db = m_connection.get();
    // kBannerNames is a constant and is written into the text, which leaves the bound values
    // alone.
    const QString order = QStringLiteral(" ORDER BY p.name, p.id LIMIT %1").arg(kBannerNames);
    InventoryFigures f;
    // `threshold` plays no part here: the kept counts follow the stored setting. It is used only
    // when there is a search.
    if (search.isEmpty()) {
        // The whole catalogue's figures are kept as stock changes (the stock migration's
        // triggers, with the threshold setting); the names come from the alerts' index.
        const SqlRow kept =
            db.read(QStringLiteral("SELECT stock_value_cents, out_count, low_count FROM stock_figures")).first();
        f.totalValue = amounts::fromCents(kept.integer(u"stock_value_cents"));
        f.outCount = kept.integer(u"out_count");
        f.lowCount = kept.integer(u"low_count");
        // stock_alert is 0 for a product that is out and 1 for one that is low, the same values
        // addProductBatch writes.
        const QString first = kListingColumns + QStringLiteral("FROM products p INDEXED BY idx_products_stock_alert") +
                              kListingJoins + QStringLiteral("WHERE p.stock_alert = ");
        // A count of 0 already says the list is empty, which spares the query.
        if (f.outCount > 0)
            f.firstOut = readProducts(db, first + QStringLiteral("0") + order, {}, true, cancel);
        if (f.lowCount > 0)
            f.firstLow = readProducts(db, first + QStringLiteral("1") + order, {}, true, cancel);
        return f;
    }
    SqlParams bind;
    QVariantList& values = bind.values;
    const QString where = QStringLiteral("p.is_active = 1") + inventorySearch(search, bind);
    // Bound once; the resulting text is used both for the totals and for the names of low
    // products, so the two agree on the limit.
    const QString low = catalog::lowLimitSql(bind(threshold));
    // Each product's value to the cent, as the kept total counts it.
    const SqlRow totals =
        db.read(
              QStringLiteral("SELECT COALESCE(SUM(CAST(ROUND(COALESCE(i.quantity_on_hand, 0) * "
                             "COALESCE(p.cost_price, 0) * 100) AS INTEGER)), 0) AS value, "
                             "COALESCE(SUM(p.track_inventory = 1 AND COALESCE(i.quantity_on_hand, 0) <= 0), 0) AS out, "
                             "COALESCE(SUM(p.track_inventory = 1 AND COALESCE(i.quantity_on_hand, 0) > 0 AND "
                             "COALESCE(i.quantity_on_hand, 0) <= %1), 0) AS low "
                             "FROM products p LEFT JOIN inventory i ON i.product_id = p.id WHERE ")
                      .arg(low) +
                  where,
              values, cancel)
            .first();
    // Cents are rounded per product before summing: two products holding 1 at a cost of 0.125
    // count 13 cents each, 26 together, where rounding the sum would give 25. With no match the
    // sums are NULL and COALESCE turns them into 0.
    f.totalValue = amounts::fromCents(totals.integer(u"value"));
    f.outCount = totals.integer(u"out");
    f.lowCount = totals.integer(u"low");
    // Repeats the conditions of the totals. Out means tracked with stock of 0 or less, low means
    // above 0 up to the limit, so a product is never in both lists.
    const QString first = kListingColumns + QStringLiteral("FROM products p") + kListingJoins +
                          QStringLiteral("WHERE ") + where + QStringLiteral(" AND p.track_inventory = 1 AND ");
    if (f.outCount > 0)
        f.firstOut = readProducts(db, first + QStringLiteral("COALESCE(i.quantity_on_hand, 0) <= 0") + order, values,
                                  true, cancel);
    if (f.lowCount > 0)
        f.firstLow = readProducts(db,
                                  first +
                                      QStringLiteral("COALESCE(i.quantity_on_hand, 0) > 0 AND "
                                                     "COALESCE(i.quantity_on_hand, 0) <= %1")
                                          .arg(low) +
                                      order,
                                  values, true, cancel);
    return f;
}

// Pages by key like getProductPage, but searches with the rules of inventoryFigures, so the rows
// and the figures shown for one search cover the same products.
QList<Product> CatalogStore::getInventoryPage(const QString& search,
                                              const std::optional<PageKey>& after,
                                              int limit,
                                              const std::atomic<bool>* cancel) const
{
    const Database db = m_connection.get();
    SqlParams bind;
    QVariantList& values = bind.values;
    QString where = QStringLiteral("p.is_active = 1") + inventorySearch(search, bind);
    if (after)
        where += QStringLiteral(" AND (p.name, p.id) > (%1, %2)").arg(bind(after->name), bind(after->id));
    // Without a search the index already has the page's order. With one the planner is left free,
    // so that it can start from the trigram hits.
    const QString from = search.isEmpty() ? QStringLiteral("FROM products p INDEXED BY idx_products_listing")
                                          : QStringLiteral("FROM products p");
    // bind(limit) runs while the arguments are put together, in an order C++ leaves open. It works
    // because readProducts takes the values by reference and reads them afterwards; passing a copy
    // could lose the limit.
    return readProducts(db,
                        kListingColumns + from + kListingJoins + QStringLiteral("WHERE ") + where +
                            QStringLiteral(" ORDER BY p.name, p.id LIMIT ") + bind(limit),
                        values, true, cancel);
}

QList<Product> CatalogStore::getInventory() const
{
    return getProducts();
}

// Replaces the stock figure, or creates the row when the product has none. The conflict branch
// also stamps last_movement_at.
void CatalogStore::adjustStock(qint64 productId, qint64 quantity)
{
    run(QStringLiteral("INSERT INTO inventory (product_id, quantity_on_hand) VALUES ($1, $2) "
                       "ON CONFLICT(product_id) DO UPDATE SET quantity_on_hand = excluded.quantity_on_hand, "
                       "last_movement_at = CURRENT_TIMESTAMP"),
        {productId, quantity});
}

// Adds to the held figure inside the statement, so no earlier read can be out of date: 10 with -3
// becomes 7. In the conflict branch the plain name is the held value and "excluded" the one passed
// in. Without a row the stock starts at `quantity`.
void CatalogStore::addStock(qint64 productId, qint64 quantity)
{
    run(QStringLiteral("INSERT INTO inventory (product_id, quantity_on_hand) VALUES ($1, $2) "
                       "ON CONFLICT(product_id) DO UPDATE SET quantity_on_hand = quantity_on_hand + "
                       "excluded.quantity_on_hand, last_movement_at = CURRENT_TIMESTAMP"),
        {productId, quantity});
}

// Answers 0 for a product without a stock row. Read on the store's own connection, so correctStock
// sees its own write before the commit.
qint64 CatalogStore::stockOf(qint64 productId) const
{
    const auto row = m_connection.get().selectOne(
        QStringLiteral("SELECT quantity_on_hand FROM inventory WHERE product_id = $1"), {productId});
    return row ? row->integer(u"quantity_on_hand") : 0;
}

// Store methods called from `body` use the same accessor and so take part in this transaction;
// those that open one of their own nest inside it.
void CatalogStore::transaction(const std::function<void()>& body)
{
    m_connection.get().transaction(body);
}

QList<Customer> CatalogStore::getCustomers() const
{
    QList<Customer> out;
    // Customer is filled by position, so this order has to follow its fields.
    for (const SqlRow& r : query(QStringLiteral("SELECT * FROM customers ORDER BY name")))
        out.append(Customer{r.integer(u"id"), r.text(u"customer_code"), r.text(u"name"), r.text(u"email"),
                            r.text(u"phone"), r.text(u"address"), r.text(u"status"), r.integer(u"loyalty_points"),
                            amounts::round(r.number(u"total_purchases")), r.integer(u"total_orders"),
                            r.text(u"last_purchase_date")});
    return out;
}

void CatalogStore::addCustomer(const NewCustomer& in)
{
    // Counting and inserting together: two saves can never get the same code.
    const Database db = m_connection.get();
    db.transaction([&] {
        // COUNT gives a row even for an empty table, so the result can be used without a test.
        const qint64 count = db.selectOne(QStringLiteral("SELECT COUNT(*) AS n FROM customers"))->integer(u"n");
        // Padded to three digits and growing beyond them: the first customer gets CUST-001, the
        // 42nd CUST-042 and the 1000th CUST-1000.
        const QString code = QStringLiteral("CUST-%1").arg(count + 1, 3, 10, QLatin1Char('0'));
        db.execute(QStringLiteral("INSERT INTO customers (customer_code, name, email, phone, address) "
                                  "VALUES ($1, $2, $3, $4, $5)"),
                   {code, in.name, in.email, in.phone, in.address});
    });
}

} // namespace kovira
