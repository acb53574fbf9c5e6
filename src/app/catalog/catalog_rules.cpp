/*
 * Holds the rules for pager buttons, low stock and inventory totals as functions of their
 * arguments, without stored state. A product's status comes from `rowStatus`, which takes its
 * limit from `lowLimit`; `summarize` sorts products by that status. `lowLimitSql` states the same
 * limit for queries, so the two must change together.
 */
#include "app/catalog/catalog_rules.h"

#include "app/catalog/csv.h"

namespace kovira::catalog {

QList<int> pageButtons(int page, int pages)
{
    QList<int> out;
    // Page 5 of 10 gives 1, 0, 4, 5, 6, 0, 10. A single skipped page also becomes 0, and no pages
    // give an empty list.
    for (int p = 1; p <= pages; ++p) {
        if (p == 1 || p == pages || qAbs(p - page) <= 1)
            out.append(p);
        else if (out.isEmpty() || out.last() != 0)
            out.append(0);
    }
    return out;
}

int lowStockThreshold(const QString& setting)
{
    const qint64 n = csv::readInteger(setting).value_or(0);
    return n == 0 ? 5 : int(n);
}

qint64 lowLimit(const Product& p, int threshold)
{
    return p.min_stock_level > 0 ? p.min_stock_level : threshold;
}

QString lowLimitSql(const QString& thresholdPlaceholder)
{
    return QStringLiteral("(CASE WHEN p.min_stock_level > 0 THEN p.min_stock_level ELSE %1 END)")
        .arg(thresholdPlaceholder);
}

QString lowStockRuleText(int threshold)
{
    return QStringLiteral("Low stock: at or below each product's own minimum, else %1. Out of stock: 0 or less.")
        .arg(threshold);
}

StockStatus rowStatus(const Product& p, int threshold)
{
    // The order of the tests matters: untracked products never count as short, and a stock of 0
    // would also pass the low test.
    if (!p.track_inventory)
        return StockStatus::Untracked;
    if (p.quantity_on_hand <= 0)
        return StockStatus::OutOfStock;
    if (p.quantity_on_hand <= lowLimit(p, threshold))
        return StockStatus::Low;
    return StockStatus::InStock;
}

QString statusLabel(StockStatus s)
{
    switch (s) {
    case StockStatus::Untracked:
        return QStringLiteral("Untracked");
    case StockStatus::OutOfStock:
        return QStringLiteral("Out of Stock");
    case StockStatus::Low:
        return QStringLiteral("Low Stock");
    case StockStatus::InStock:
        break;
    }
    return QStringLiteral("In Stock");
}

InventorySummary summarize(const QList<Product>& all, const QString& search, int threshold)
{
    InventorySummary s;
    const QString needle = search.toLower();
    for (const Product& p : all) {
        if (!needle.isEmpty() && !p.name.toLower().contains(needle) && !p.sku.toLower().contains(needle))
            continue;
        s.rows.append(p);
        // Untracked products count towards the value too, and negative stock lowers it: -2 at a
        // cost of 3 adds -6.
        s.totalValue += double(p.quantity_on_hand) * p.cost_price;
        switch (rowStatus(p, threshold)) {
        case StockStatus::OutOfStock:
            s.outOfStock.append(p);
            break;
        case StockStatus::Low:
            s.low.append(p);
            break;
        default:
            break;
        }
    }
    return s;
}

QString bannerNames(const QStringList& names)
{
    QString text = names.mid(0, 8).join(QStringLiteral(", "));
    // Ten names give the first eight and " +2 more"; exactly eight get no suffix.
    if (names.size() > 8)
        text += QStringLiteral(" +%1 more").arg(names.size() - 8);
    return text;
}

} // namespace kovira::catalog
