#pragma once

#include "app/ui/widgets/page_stack.h"

#include "app/reports/report_service.h"
#include "app/ui/reports/report_tab.h"

#include <functional>

class QLabel;
class QPushButton;

class QTableWidget;
class QWidget;

namespace kovira {

class ScreenContext;

// Tracked products at or below their reorder point, by how urgent they are.
class LowStockTab : public ReportTab
{
    Q_OBJECT
public:
    explicit LowStockTab(ScreenContext& context, QWidget* parent = nullptr);
    void load() override;
    void setFilter(const QString& level); // "all", "critical", "low", "warning"

private:
    void rebuild();
    void fetchMore();

    ScreenContext& m_context;
    std::function<QString(const QVariant&)> m_money;
    StockAlertCounts m_counts;
    QList<LowStockRow> m_rows; // the pages loaded so far for the filter
    bool m_more = false;
    bool m_fetching = false;
    QString m_filter = QStringLiteral("all");
    ui::PageStack* m_stack;
    QLabel* m_loading;
    QWidget* m_body;
    QLabel* m_out;
    QLabel* m_low;
    QLabel* m_soon;
    QLabel* m_rule;
    QList<QPushButton*> m_pills;
    QWidget* m_empty;
    QTableWidget* m_table;
};

// The 50 best sellers by revenue, re-sortable by units without loading others.
class TopProductsTab : public ReportTab
{
    Q_OBJECT
public:
    explicit TopProductsTab(ScreenContext& context, QWidget* parent = nullptr);
    void load() override;
    void sortBy(const QString& key); // "revenue" or "quantity"

private:
    void rebuild();

    ScreenContext& m_context;
    std::function<QString(const QVariant&)> m_money;
    QList<TopProductRow> m_rows;
    QString m_sort = QStringLiteral("revenue");
    ui::PageStack* m_stack;
    QLabel* m_loading;
    QWidget* m_body;
    QLabel* m_count;
    QLabel* m_units;
    QLabel* m_revenue;
    QList<QPushButton*> m_pills;
    QLabel* m_empty;
    QTableWidget* m_table;
};

} // namespace kovira
