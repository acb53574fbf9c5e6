#pragma once

#include "app/catalog/catalog_types.h"

namespace kovira::catalog {

// Page buttons for a pager: the first, the last and those within one of the current page;
// each run of skipped pages is one 0 ("…").
QList<int> pageButtons(int page, int pages);

// The Inventory screen's threshold: the setting read as an integer; unreadable or 0 gives 5.
int lowStockThreshold(const QString& setting);

enum class StockStatus
{
    Untracked,
    OutOfStock,
    Low,
    InStock
};
// The Inventory screen's row status (a negative tracked stock is "Low").
StockStatus rowStatus(const Product& p, int threshold);
QString statusLabel(StockStatus s);

// What the Inventory screen shows for the rows that pass its search.
struct InventorySummary
{
    QList<Product> rows;       // passing the search, in list order
    QList<Product> outOfStock; // tracked, stock 0
    QList<Product> low;        // tracked, 0 < stock <= threshold
    double totalValue = 0;     // stock x cost over every passing row
};
InventorySummary summarize(const QList<Product>& all, const QString& search, int threshold);

// "Banana, Bread, … +1 more": the first eight, then how many more.
QString bannerNames(const QStringList& names);

} // namespace kovira::catalog
