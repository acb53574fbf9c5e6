// The data facade's catalogue, stock and customer queries.
#include "app/data/data_facade.h"

#include "host/error.h"

#include <QHash>

namespace kovira {

namespace {

// Column positions of a result, looked up once instead of by name for every row.
class Columns
{
public:
    // If a result has two columns of the same name, the later position replaces the earlier one.
    explicit Columns(const QStringList& names)
    {
        for (qsizetype i = 0; i < names.size(); ++i)
            m_index.insert(names.at(i), int(i));
    }
    // An unknown name gives -1, which `at` turns into a null value.
    int operator[](const char* name) const { return m_index.value(QLatin1String(name), -1); }

private:
    QHash<QString, int> m_index;
};

// Lets a query leave out columns: the field then reads as 0, false or an empty string instead of
// failing. Only negative positions are caught; others must lie within the row.
QVariant at(const QVariantList& v, int i)
{
    return i < 0 ? QVariant() : v.at(i);
}

// Positions are taken from the first row and used for the rest, so all rows must come from the
// same query.
QList<Product> toProducts(const SqlRows& rows)
{
    QList<Product> out;
    if (rows.isEmpty())
        return out;
    const Columns c(rows.first().columns());
    const int id = c["id"], sku = c["sku"], name = c["name"], description = c["description"],
              category = c["category_id"], barcode = c["barcode"], cost = c["cost_price"], price = c["selling_price"],
              minLevel = c["min_stock_level"], reorder = c["reorder_point"], unit = c["unit"], active = c["is_active"],
              favorite = c["is_favorite"], track = c["track_inventory"], created = c["created_at"],
              updated = c["updated_at"], stock = c["quantity_on_hand"], catName = c["category_name"],
              catIcon = c["category_icon"], catColor = c["category_color"], catRow = c["category_row_id"];
    out.reserve(rows.size());
    for (const SqlRow& row : rows) {
        const QVariantList& v = row.values();
        Product p;
        p.id = at(v, id).toLongLong();
        p.sku = at(v, sku).toString();
        p.name = at(v, name).toString();
        p.description = at(v, description).toString();
        // A NULL category leaves category_id unset, so "no category" is not confused with id 0.
        const QVariant cat = at(v, category);
        if (!cat.isNull())
            p.category_id = cat.toLongLong();
        p.barcode = at(v, barcode).toString();
        p.cost_price = at(v, cost).toDouble();
        p.selling_price = at(v, price).toDouble();
        p.min_stock_level = at(v, minLevel).toLongLong();
        p.reorder_point = at(v, reorder).toLongLong();
        p.unit = at(v, unit).toString();
        p.is_active = at(v, active).toLongLong() != 0;
        p.is_favorite = at(v, favorite).toLongLong() != 0;
        p.track_inventory = at(v, track).toLongLong() != 0;
        p.created_at = at(v, created).toString();
        p.updated_at = at(v, updated).toString();
        p.quantity_on_hand = at(v, stock).toLongLong();
        p.category_name = at(v, catName).toString();
        p.category_icon = at(v, catIcon).toString();
        p.category_color = at(v, catColor).toString();
        // category_row_id comes from the joined categories table, so it is null both when the
        // product has no category and when its category_id matches no row. This tells a missing
        // category from one with an empty name.
        p.hasCategoryRow = !at(v, catRow).isNull();
        out.append(std::move(p));
    }
    return out;
}

// The left joins keep products that have no stock row or category; missing stock counts as 0. The
// text ends inside its WHERE clause so that callers can append " AND ...". `addProduct` cuts it at
// the first " WHERE", so a subquery with its own WHERE in the column list would break that cut.
const QString kListingSelect = QStringLiteral(
    "SELECT p.*, COALESCE(i.quantity_on_hand, 0) AS quantity_on_hand, c.name AS category_name, "
    "c.icon AS category_icon, c.color AS category_color, c.id AS category_row_id "
    "FROM products p LEFT JOIN inventory i ON i.product_id = p.id "
    "LEFT JOIN categories c ON c.id = p.category_id WHERE p.is_active = 1");

// The product columns an update may name (they are written into the SQL text).
const QStringList kEditableProductColumns = {"sku",          "name",         "description",   "category_id",
                                             "barcode",      "cost_price",   "selling_price", "unit",
                                             "is_favorite",  "track_inventory", "is_active",   "min_stock_level",
                                             "reorder_point"};

QString orDefault(const QString& text, const QString& fallback)
{
    return text.isEmpty() ? fallback : text;
}

} // namespace

// Expects the list sorted by name already, as `getCategories` returns it. The stable sort keeps
// that order among equal sort_order values: Bakery 2, Dairy 1, Fruit 1 becomes Dairy, Fruit,
// Bakery.
QList<Category> inDisplayOrder(QList<Category> byName)
{
    std::stable_sort(byName.begin(), byName.end(),
                     [](const Category& a, const Category& b) { return a.sort_order < b.sort_order; });
    return byName;
}

QList<Product> DataFacade::getProducts(const ProductFilter& filter)
{
    QString sql = kListingSelect;
    QVariantList values;
    // Each value is appended before its placeholder is formed, so the list size is its number.
    // With a category and a search text, the category is $1 and the search $2; with a search
    // alone, the search is $1.
    if (filter.category_id) {
        values.append(*filter.category_id);
        sql += QStringLiteral(" AND p.category_id = $%1").arg(values.size());
    }
    if (!filter.search.isEmpty()) {
        // Bound as a parameter and not escaped: "%" and "_" act as wildcards, as documented.
        values.append(QString(u'%' + filter.search + u'%'));
        // The three comparisons share one bound value, since `arg` replaces each %1 with the same
        // placeholder.
        const QString n = QStringLiteral("$%1").arg(values.size());
        sql += QStringLiteral(" AND (p.name LIKE %1 OR p.sku LIKE %1 OR p.barcode LIKE %1)").arg(n);
    }
    sql += QStringLiteral(" ORDER BY p.name");
    return toProducts(query(sql, values));
}

// Reads the products table alone, so the row has no stock or category name, and deactivated
// products are found too.
std::optional<SqlRow> DataFacade::getProduct(qint64 id)
{
    return m_connection.get().selectOne(QStringLiteral("SELECT * FROM products WHERE id = $1"), {id});
}

Product DataFacade::addProduct(const NewProduct& in)
{
    const Database db = m_connection.get();
    Product result;
    // The product and its stock row are written in one transaction. The order matters: the stock
    // row needs the new id, which is known only after the product has been inserted and read back.
    db.transaction([&] {
        // Without a category the product goes into category 1, and an empty unit becomes "pcs".
        db.execute(QStringLiteral("INSERT INTO products (sku, name, description, category_id, barcode, cost_price, "
                                  "selling_price, unit, is_favorite, track_inventory) "
                                  "VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10)"),
                   {in.sku, in.name, in.description, in.category_id.value_or(1), in.barcode, in.cost_price,
                    in.selling_price, orDefault(in.unit, QStringLiteral("pcs")), in.is_favorite ? 1 : 0,
                    in.track_inventory ? 1 : 0});
        // Looks the product up by its SKU, using the listing query without its is_active
        // condition, so the result also carries the joined category fields.
        const auto row = db.selectOne(kListingSelect.left(kListingSelect.indexOf(QLatin1String(" WHERE"))) +
                                          QStringLiteral(" WHERE p.sku = $1"),
                                      {in.sku});
        if (!row)
            throw Error(QStringLiteral("The new product could not be read back"));
        result = toProducts({*row}).first();
        // A stock row that already exists for this product is left as it is.
        db.execute(QStringLiteral("INSERT OR IGNORE INTO inventory (product_id, quantity_on_hand) VALUES ($1, $2)"),
                   {result.id, in.opening_stock});
    });
    // The product was read back before its stock row was inserted, so the opening stock is filled
    // in here.
    result.quantity_on_hand = in.opening_stock;
    return result;
}

void DataFacade::updateProduct(qint64 id, const QVariantMap& changes)
{
    QStringList sets;
    QVariantList values;
    // Column names cannot be bound as parameters, so each key must be on the allowed list before
    // it enters the SQL text; values are bound. One unknown key throws before anything is written.
    // Changing name and unit of product 7 gives "name = $1, unit = $2, updated_at =
    // CURRENT_TIMESTAMP" with the id as $3.
    for (auto it = changes.cbegin(); it != changes.cend(); ++it) {
        if (!kEditableProductColumns.contains(it.key()))
            throw Error(QStringLiteral("Unknown product field: %1").arg(it.key()));
        values.append(it.value());
        sets.append(it.key() + QStringLiteral(" = $%1").arg(values.size()));
    }
    // Being added unconditionally, this also keeps the statement valid when `changes` is empty;
    // only the timestamp is then updated.
    sets.append(QStringLiteral("updated_at = CURRENT_TIMESTAMP"));
    values.append(id);
    run(QStringLiteral("UPDATE products SET ") + sets.join(QStringLiteral(", ")) +
            QStringLiteral(" WHERE id = $%1").arg(values.size()),
        values);
}

void DataFacade::deleteProduct(qint64 id)
{
    // The row is only marked inactive, so records that refer to it still resolve while
    // `getProducts` stops listing it.
    run(QStringLiteral("UPDATE products SET is_active = 0 WHERE id = $1"), {id});
}

QList<Category> DataFacade::getCategories()
{
    QList<Category> out;
    for (const SqlRow& r : query(QStringLiteral("SELECT * FROM categories WHERE is_active = 1 ORDER BY name"))) {
        out.append(Category{r.integer(u"id"), r.text(u"name"), r.text(u"description"), r.text(u"color"),
                            r.text(u"icon"), int(r.integer(u"sort_order"))});
    }
    return out;
}

void DataFacade::addCategory(const NewCategory& in)
{
    run(QStringLiteral("INSERT INTO categories (name, description, color, icon, sort_order) VALUES ($1, $2, $3, $4, $5)"),
        {in.name, in.description, orDefault(in.color, QStringLiteral("#94a3b8")), orDefault(in.icon, QStringLiteral("📦")),
         in.sort_order});
}

// Overwrites all five fields, so the caller must pass the complete category. An empty colour or
// icon is replaced by the default and does not keep the old value.
void DataFacade::updateCategory(qint64 id, const NewCategory& in)
{
    run(QStringLiteral("UPDATE categories SET name = $1, description = $2, color = $3, icon = $4, sort_order = $5 "
                       "WHERE id = $6"),
        {in.name, in.description, orDefault(in.color, QStringLiteral("#94a3b8")), orDefault(in.icon, QStringLiteral("📦")),
         in.sort_order, id});
}

void DataFacade::deleteCategory(qint64 id)
{
    // Products keep their category_id, and the listing join does not check the category's
    // is_active, so they still show its name and colour.
    run(QStringLiteral("UPDATE categories SET is_active = 0 WHERE id = $1"), {id});
}

// Deactivated products are not counted, so 0 does not mean that no product row refers to the
// category.
qint64 DataFacade::getCategoryProductCount(qint64 id)
{
    const SqlRows rows = query(
        QStringLiteral("SELECT COUNT(*) AS count FROM products WHERE category_id = $1 AND is_active = 1"), {id});
    return rows.isEmpty() ? 0 : rows.first().integer(u"count");
}

QList<Product> DataFacade::getInventory()
{
    return getProducts();
}

// Sets the stock to `quantity`, whatever it was: 12 on hand and a quantity of 5 leave 5. A product
// without a stock row gets one. The conflict clause relies on product_id being unique in
// inventory.
void DataFacade::adjustStock(qint64 productId, qint64 quantity)
{
    run(QStringLiteral("INSERT INTO inventory (product_id, quantity_on_hand) VALUES ($1, $2) "
                       "ON CONFLICT(product_id) DO UPDATE SET quantity_on_hand = excluded.quantity_on_hand, "
                       "last_movement_at = CURRENT_TIMESTAMP"),
        {productId, quantity});
}

// Adds to the stock: 12 on hand and a quantity of 5 leave 17. In the update, the plain column name
// is the stored value and `excluded` the new one. A negative quantity subtracts, with no floor at
// 0.
void DataFacade::addStock(qint64 productId, qint64 quantity)
{
    run(QStringLiteral("INSERT INTO inventory (product_id, quantity_on_hand) VALUES ($1, $2) "
                       "ON CONFLICT(product_id) DO UPDATE SET quantity_on_hand = quantity_on_hand + "
                       "excluded.quantity_on_hand, last_movement_at = CURRENT_TIMESTAMP"),
        {productId, quantity});
}

SqlRows DataFacade::getCustomers()
{
    return query(QStringLiteral("SELECT * FROM customers ORDER BY name"));
}

void DataFacade::addCustomer(const NewCustomer& in)
{
    // Counting and inserting together: two saves can never get the same code.
    const Database db = m_connection.get();
    db.transaction([&] {
        // COUNT(*) yields one row even for an empty table, so the result is used without a check.
        const qint64 count = db.selectOne(QStringLiteral("SELECT COUNT(*) AS n FROM customers"))->integer(u"n");
        // Three digits is a minimum width: the first customer gets CUST-001, and a count of 999
        // gives CUST-1000.
        const QString code = QStringLiteral("CUST-%1").arg(count + 1, 3, 10, QLatin1Char('0'));
        db.execute(QStringLiteral("INSERT INTO customers (customer_code, name, email, phone, address) "
                                  "VALUES ($1, $2, $3, $4, $5)"),
                   {code, in.name, in.email, in.phone, in.address});
    });
}

} // namespace kovira
