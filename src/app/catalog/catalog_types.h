#pragma once

#include <QList>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace kovira {

struct Category
{
    qint64 id = 0;
    QString name = {};
    QString description = {};
    QString color = {};
    QString icon = {};
    int sort_order = 0;
};

// A product as every list and cart sees it: the product's columns with its stock and the
// joined category's name, icon and colour.
struct Product
{
    qint64 id = 0;
    QString sku = {};
    QString name = {};
    QString description = {};
    std::optional<qint64> category_id = {};
    QString barcode = {};
    double cost_price = 0;
    double selling_price = 0;
    qint64 min_stock_level = 0;
    qint64 reorder_point = 0;
    QString unit = QStringLiteral("pcs");
    bool is_active = true;
    bool is_favorite = false;
    bool track_inventory = true;
    QString created_at = {};
    QString updated_at = {};
    qint64 quantity_on_hand = 0;
    // From the category join; empty when there is no category row.
    QString category_name = {};
    QString category_icon = {};
    QString category_color = {};
    bool hasCategoryRow = false;
    QString tax_class = QStringLiteral("B"); // A–E, as the tax authority codes them (common/vat.h)
};

// Where a page of a name-ordered listing starts: just after this row.
struct PageKey
{
    QString name;
    qint64 id = 0;
};

struct ProductFilter
{
    std::optional<qint64> category_id = {};
    QString search = {}; // empty: no search
};

// What the editor and the CSV import hand to addProduct.
struct NewProduct
{
    QString sku = {};
    QString name = {};
    QString description = {};
    std::optional<qint64> category_id = {}; // 1 when absent
    QString barcode = {};
    double cost_price = 0;
    double selling_price = 0;
    QString unit = QStringLiteral("pcs");
    bool is_favorite = false;
    bool track_inventory = true;
    qint64 opening_stock = 0;
    QString tax_class = QStringLiteral("B");
};

struct NewCategory
{
    QString name = {};
    QString description = {};
    QString color = {}; // "#94a3b8" when empty
    QString icon = {};  // "📦" when empty
    int sort_order = 0;
};

// A customer as the lists and the till's picker read it.
struct Customer
{
    qint64 id = 0;
    QString customer_code = {};
    QString name = {};
    QString email = {};
    QString phone = {};
    QString address = {};
    QString status = {}; // "active" or not
    qint64 loyalty_points = 0;
    double total_purchases = 0;
    qint64 total_orders = 0;
    QString last_purchase_date = {};
};

struct NewCustomer
{
    QString name = {};
    QString email = {};
    QString phone = {};
    QString address = {};
};

inline const QStringList kProductUnits = {QStringLiteral("pcs"),   QStringLiteral("kg"),   QStringLiteral("g"),
                                          QStringLiteral("liter"), QStringLiteral("ml"),   QStringLiteral("box"),
                                          QStringLiteral("pack"),  QStringLiteral("dozen")};

// Categories in display order for pills, the editor's choice and the import fallback:
// sort_order ascending, the by-name order kept among equals.
QList<Category> inDisplayOrder(QList<Category> byName);

} // namespace kovira
