#pragma once

#include "app/data/connection.h"

#include <QDate>
#include <QList>
#include <QString>

#include <atomic>

namespace kovira {

struct DashboardStats
{
    double totalRevenue = 0;
    qint64 todayTransactions = 0;
    double totalProfit = 0;
    qint64 totalProducts = 0;
    qint64 lowStock = 0;
    qint64 outOfStock = 0;
};

// Completed-sale revenue of one local calendar day.
struct DayRevenue
{
    QDate day;
    double revenue = 0;
};

struct StockAlert
{
    qint64 id = 0;
    QString name;
    qint64 quantity = 0;
};

// The dashboard's alert card: tracked products with nothing on hand (or no stock row), then
// products with 1 to 5 left; at most `limit` of each, with the full counts.
struct StockAlerts
{
    QList<StockAlert> out;
    QList<StockAlert> low;
    qint64 outTotal = 0;
    qint64 lowTotal = 0;
};

struct PaymentBreakdown
{
    QString method;
    double amount = 0;
    qint64 count = 0;
};

struct XReport
{
    bool found = false; // false: the shift (or its user) does not exist; only the breakdown is set
    qint64 shift_id = 0;
    QString shift_number;
    QString cashier_name;
    QString opened_at;
    double opening_cash = 0;
    double total_sales = 0;
    double cash_sales = 0;
    double card_sales = 0;
    double mobile_money_sales = 0;
    qint64 total_transactions = 0;
    double total_refunds = 0;
    double expected_cash = 0;
    // What the drawer's own ledger holds now: the float, cash kept from sales, cash in and out,
    // cash refunds and voids.
    double drawer_balance = 0;
    QList<PaymentBreakdown> payment_breakdown;
};

struct ZReportRow
{
    qint64 id = 0;
    QString shift_number;
    QString cashier_name;
    QString opened_at;
    QString closed_at;
    double opening_cash = 0;
    double closing_cash = 0;
    double total_sales = 0;
    double cash_sales = 0;
    double card_sales = 0;
    double mobile_money_sales = 0;
    double variance = 0;
    qint64 total_transactions = 0;
    double total_refunds = 0;
    QString status;
};

struct LowStockRow
{
    qint64 product_id = 0;
    QString sku;
    QString name;
    QString category_name;
    qint64 quantity_on_hand = 0;
    qint64 quantity_available = 0;
    qint64 min_stock_level = 0;
    qint64 reorder_point = 0;
    double selling_price = 0;
    QString alert_level; // critical, low, warning
};

struct TopProductRow
{
    qint64 product_id = 0;
    QString sku;
    QString name;
    QString category_name;
    qint64 times_sold = 0;
    qint64 total_quantity_sold = 0;
    double total_revenue = 0;
    double average_selling_price = 0;
    qint64 quantity_sold_last_30_days = 0;
};

struct ExceptionEntry
{
    qint64 id = 0;
    QString type; // refund, void, discount
    QString reference;
    QString date;
    double amount = 0;
    QString detail;
    QString served_by;
};

// The owner's figures. Every read runs on a reader connection beside the till's writer, and
// every period is a range of stored UTC text on an index: a local day's bounds are worked out
// here, never by converting each row.
class ReportService
{
public:
    explicit ReportService(ConnectionAccessor& connection);

    DashboardStats getDashboardStats();
    // The `days` local days ending today, oldest first, every day present.
    QList<DayRevenue> getRevenueByDay(int days = 14);
    StockAlerts getStockAlerts(int limit = 100);

    XReport getXReport(qint64 shiftId);
    QList<ZReportRow> getZReport(int limit = 30);
    // What a shift's sales kept: its completed and refunded sales less the money refunded on
    // them, whenever that was.
    double getShiftNetSales(qint64 shiftId);
    QList<LowStockRow> getLowStockReport();
    QList<TopProductRow> getTopProductsReport(int limit = 50);
    // Refunds, voids and discounts whose dates fall between the two UTC calendar dates.
    QList<ExceptionEntry> getAuditLog(const QString& from = QStringLiteral("2000-01-01"),
                                      const QString& to = QStringLiteral("2100-01-01"));

private:
    ConnectionAccessor& m_connection;
};

} // namespace kovira
