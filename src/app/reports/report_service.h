#pragma once

#include "app/data/connection.h"
#include "app/ledger/ledger.h"

#include <QDate>
#include <QList>
#include <QString>

#include <atomic>
#include <functional>
#include <optional>

namespace kovira {

class Access;

// Today's figures, by the shop's local day (see ledger.h for what counts).
struct DashboardStats
{
    double totalRevenue = 0;      // net sales: sales made today less today's returns
    qint64 todayTransactions = 0; // sales made today
    double totalProfit = 0;       // gross profit, excluding tax (0 unless costsShown)
    bool costsShown = true;
    double returns = 0; // refunded today
    qint64 totalProducts = 0;
    qint64 lowStock = 0; // the one low-stock rule (catalog_rules.h)
    qint64 outOfStock = 0;
    int lowStockThreshold = 5;
};

// Net sales of one local calendar day.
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

// The dashboard's alert card: tracked products out of stock, then those low by the one rule; at
// most `limit` of each, with the full counts.
struct StockAlerts
{
    QList<StockAlert> out;
    QList<StockAlert> low;
    qint64 outTotal = 0;
    qint64 lowTotal = 0;
};

// Tracked products by alert, as kept with every stock change.
struct StockAlertCounts
{
    qint64 out = 0;
    qint64 low = 0;
    qint64 soon = 0; // above low, up to the reorder point
};

// The live reading of the open shift (or any shift): its sales, returns and drawer.
struct XReport
{
    bool found = false; // false: the shift (or its user) does not exist
    qint64 shift_id = 0;
    QString shift_number;
    QString cashier_name;
    QString opened_at;
    ledger::SalesFigures sales;
    ledger::DrawerFigures drawer;
};

// A closed shift as the Z list shows it; the detail reads the full figures with getXReport.
struct ZReportRow
{
    qint64 id = 0;
    QString shift_number;
    QString cashier_name;
    QString opened_at;
    QString closed_at;
    double opening_cash = 0;
    std::optional<double> closing_cash;
    std::optional<double> expected_cash;
    qint64 total_transactions = 0;
    double total_sales = 0;   // sales made in the shift until voided
    double total_refunds = 0; // returns made in the shift
    double net_sales = 0;
    std::optional<double> variance; // counted − expected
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
    QString alert_level; // critical (out of stock), low, warning (at or below the reorder point)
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
    ReportService(ConnectionAccessor& connection, Access& access);

    // Profit only for a viewer holding reports:view_costs.
    DashboardStats getDashboardStats(qint64 viewerId);
    // The `days` local days ending today, oldest first, every day present.
    QList<DayRevenue> getRevenueByDay(int days = 14);
    StockAlerts getStockAlerts(int limit = 100);

    XReport getXReport(qint64 shiftId);
    QList<ZReportRow> getZReport(int limit = 30);
    // VAT by class for the shop's local days `first` to `last`, for the accountant.
    ledger::VatFigures getVatReport(const QDate& first, const QDate& last);
    // Every line sold in the shop's local days `first` to `last` as CSV rows for the accountant
    // (voided sales left out), handed to `put` a few hundred rows at a time so memory stays small
    // whatever the period; `progress` hears the lines written so far, `cancel` stops it with
    // QueryCancelled. Answers the number of lines. Needs reports:view.
    qsizetype exportSaleLines(qint64 actorId,
                              const QDate& first,
                              const QDate& last,
                              const std::function<void(const QByteArray&)>& put,
                              const std::function<void(qsizetype)>& progress = {},
                              const std::atomic<bool>* cancel = nullptr);
    StockAlertCounts getStockAlertCounts();
    // Alerting products, most urgent first; one level (0 out, 1 low, 2 reorder soon) or all, a
    // page at a time.
    QList<LowStockRow> getLowStockReport(std::optional<int> level = std::nullopt, int offset = 0, int limit = -1);
    QList<TopProductRow> getTopProductsReport(int limit = 50);
    // Refunds, voids and discounts whose dates fall between the two UTC calendar dates.
    QList<ExceptionEntry> getAuditLog(const QString& from = QStringLiteral("2000-01-01"),
                                      const QString& to = QStringLiteral("2100-01-01"));

private:
    int lowStockThreshold(const Database& db);
    static StockAlertCounts alertCounts(const Database& db);

    ConnectionAccessor& m_connection;
    Access& m_access;
};

} // namespace kovira
