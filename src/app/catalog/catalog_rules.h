#pragma once

#include "app/catalog/catalog_types.h"

namespace kovira::catalog {

// Page buttons for a pager: the first, the last and those within one of the current page;
// each run of skipped pages is one 0 ("…").
QList<int> pageButtons(int page, int pages);

// The shop's one low-stock rule, the same on every screen: a tracked product is out of stock at 0
// or below (a product without a stock row has 0) and low above 0 up to its own minimum
// (min_stock_level) when one is set, else up to the low_stock_threshold setting.
//
// The setting read as an integer; unreadable or 0 gives 5.
int lowStockThreshold(const QString& setting);
// The quantity at or below which the product is low.
qint64 lowLimit(const Product& p, int threshold);
// That limit in SQL for the product aliased `p`, the threshold bound at `thresholdPlaceholder`.
QString lowLimitSql(const QString& thresholdPlaceholder);
// How each screen states the rule: "Low: at or below each product's minimum, else 5".
QString lowStockRuleText(int threshold);

enum class StockStatus
{
    Untracked,
    OutOfStock,
    Low,
    InStock
};
// A row's status by the one rule.
StockStatus rowStatus(const Product& p, int threshold);
QString statusLabel(StockStatus s);

// What the Inventory screen shows for the rows that pass its search.
struct InventorySummary
{
    QList<Product> rows;       // passing the search, in list order
    QList<Product> outOfStock; // tracked, stock 0 or below
    QList<Product> low;        // tracked, low by the one rule
    double totalValue = 0;     // stock x cost over every passing row
};
InventorySummary summarize(const QList<Product>& all, const QString& search, int threshold);

// "Banana, Bread, … +1 more": the first eight, then how many more.
QString bannerNames(const QStringList& names);

} // namespace kovira::catalog
