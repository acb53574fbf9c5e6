#pragma once

#include "app/reports/report_service.h"
#include "app/sales/sale_service.h"

#include <QWidget>

#include <functional>

class QLabel;
class QTableWidget;

namespace kovira {

class RevenueChart;
class ScreenContext;

// The day at a glance: today's takings and profit, the catalogue's size, stock alerts, the
// last 14 days' revenue and the latest sales. Loaded once when it opens, off the UI thread;
// every figure reads 0 until it arrives, and one that fails stays 0.
class DashboardScreen : public QWidget
{
    Q_OBJECT
public:
    explicit DashboardScreen(ScreenContext& context, QWidget* parent = nullptr);

signals:
    // Each part once it is shown (tests wait on these).
    void statsShown();
    void salesShown();
    void alertsShown();

private:
    void load();
    void showStats(const DashboardStats& s);
    void showSales(const QList<SaleRecord>& sales);
    void showAlerts(const StockAlerts& alerts);

    ScreenContext& m_context;
    std::function<QString(const QVariant&)> m_money;
    QLabel* m_revenue;
    QLabel* m_transactions = nullptr;
    QLabel* m_profit;
    QLabel* m_products;
    QLabel* m_alerts;
    QLabel* m_outLine = nullptr;
    RevenueChart* m_chart;
    QTableWidget* m_sales;
    QLabel* m_noSales;
    QTableWidget* m_stock;
    QLabel* m_stockGood;
    QLabel* m_rule;
};

} // namespace kovira
