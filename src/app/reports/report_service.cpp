#include "app/reports/report_service.h"

#include "app/common/day_range.h"
#include "app/common/formatters.h"
#include "host/clock.h"

#include <algorithm>

namespace kovira {

namespace {

// A sale's item cost; a line without a cost price costs nothing.
const QString kSaleCost =
    QStringLiteral("COALESCE((SELECT SUM(si.quantity * si.cost_price) FROM sale_items si WHERE si.sale_id = s.id), 0)");

// Completed and refunded sales of a shift, counted on the (shift_id, status) index alone.
const QString kShiftCounts =
    QStringLiteral("(SELECT COUNT(*) FROM sales WHERE shift_id = sh.id AND status IN ('completed', 'refunded')) "
                   "AS total_transactions, "
                   "(SELECT COALESCE(SUM(total_amount), 0) FROM sales WHERE shift_id = sh.id AND status = 'refunded') "
                   "AS total_refunds");

} // namespace

ReportService::ReportService(ConnectionAccessor& connection) : m_connection(connection) {}

DashboardStats ReportService::getDashboardStats()
{
    const Database db = m_connection.get();
    DashboardStats stats;
    const days::UtcRange today = days::localDay(days::today());
    if (const auto row = db.read(QStringLiteral("SELECT COUNT(*) AS n, COALESCE(SUM(s.total_amount), 0) AS revenue, "
                                                "COALESCE(SUM(s.total_amount - ") +
                                     kSaleCost +
                                     QStringLiteral("), 0) AS profit FROM sales s WHERE s.created_at >= $1 AND "
                                                    "s.created_at < $2 AND s.status = 'completed'"),
                                 {today.from, today.to});
        !row.isEmpty()) {
        stats.todayTransactions = row.first().integer(u"n");
        stats.totalRevenue = row.first().number(u"revenue");
        stats.totalProfit = row.first().number(u"profit");
    }
    stats.totalProducts =
        db.read(QStringLiteral("SELECT COUNT(*) AS n FROM products WHERE is_active = 1")).first().integer(u"n");
    const SqlRow stock = db.read(QStringLiteral("SELECT COALESCE(SUM(i.quantity_on_hand > 0 AND i.quantity_on_hand "
                                                "<= 5), 0) AS low, COALESCE(SUM(i.quantity_on_hand = 0), 0) AS out "
                                                "FROM inventory i JOIN products p ON p.id = i.product_id "
                                                "WHERE p.is_active = 1 AND p.track_inventory = 1"))
                             .first();
    stats.lowStock = stock.integer(u"low");
    stats.outOfStock = stock.integer(u"out");
    return stats;
}

QList<DayRevenue> ReportService::getRevenueByDay(int count)
{
    count = std::max(1, count);
    const QDate last = days::today();
    const QDate first = last.addDays(-(count - 1));
    // One pass over the period's sales; each falls in the local day whose bounds hold it.
    QVariantList bounds;
    for (int i = 0; i <= count; ++i)
        bounds << days::localMidnight(first.addDays(i));
    QString bucket = QStringLiteral("CASE");
    for (int i = 1; i < count; ++i)
        bucket += QStringLiteral(" WHEN created_at < $%1 THEN %2").arg(i + 1).arg(i - 1);
    bucket += QStringLiteral(" ELSE %1 END").arg(count - 1);
    const SqlRows rows = m_connection.get().read(
        QStringLiteral("SELECT ") + bucket +
            QStringLiteral(" AS d, SUM(total_amount) AS revenue FROM sales WHERE created_at >= $1 AND created_at < $%1 "
                           "AND status = 'completed' GROUP BY d")
                .arg(count + 1),
        bounds);
    QList<DayRevenue> out;
    for (int i = 0; i < count; ++i)
        out.append(DayRevenue{first.addDays(i), 0});
    for (const SqlRow& r : rows) {
        const qint64 d = r.integer(u"d");
        if (d >= 0 && d < count)
            out[d].revenue = r.number(u"revenue");
    }
    return out;
}

StockAlerts ReportService::getStockAlerts(int limit)
{
    const Database db = m_connection.get();
    const QString from =
        QStringLiteral(" FROM products p LEFT JOIN inventory i ON i.product_id = p.id WHERE p.is_active = 1 AND ");
    const QString outWhere = QStringLiteral("p.track_inventory = 1 AND COALESCE(i.quantity_on_hand, 0) = 0");
    const QString lowWhere = QStringLiteral("i.quantity_on_hand > 0 AND i.quantity_on_hand <= 5");
    auto list = [&](const QString& where) {
        QList<StockAlert> out;
        for (const SqlRow& r : db.read(QStringLiteral("SELECT p.id, p.name, COALESCE(i.quantity_on_hand, 0) AS q") +
                                           from + where + QStringLiteral(" ORDER BY p.name, p.id LIMIT $1"),
                                       {limit}))
            out.append(StockAlert{r.integer(u"id"), r.text(u"name"), r.integer(u"q")});
        return out;
    };
    auto count = [&](const QString& where) {
        return db.read(QStringLiteral("SELECT COUNT(*) AS n") + from + where).first().integer(u"n");
    };
    StockAlerts alerts;
    alerts.out = list(outWhere);
    alerts.low = list(lowWhere);
    alerts.outTotal = alerts.out.size() < limit ? alerts.out.size() : count(outWhere);
    alerts.lowTotal = alerts.low.size() < limit ? alerts.low.size() : count(lowWhere);
    return alerts;
}

XReport ReportService::getXReport(qint64 shiftId)
{
    const Database db = m_connection.get();
    XReport x;
    const SqlRows head = db.read(
        QStringLiteral("SELECT sh.id, sh.shift_number, u.full_name AS cashier_name, sh.opened_at, "
                       "COALESCE(sh.opening_cash, 0) AS opening_cash, COALESCE(sh.total_sales, 0) AS total_sales, "
                       "COALESCE(sh.cash_sales, 0) AS cash_sales, COALESCE(sh.card_sales, 0) AS card_sales, "
                       "COALESCE(sh.mobile_money_sales, 0) AS mobile_money_sales, ") +
            kShiftCounts +
            QStringLiteral(", (SELECT balance_after FROM cash_drawer_events WHERE shift_id = sh.id ORDER BY "
                           "performed_at DESC, id DESC LIMIT 1) AS drawer_balance "
                           "FROM shifts sh JOIN users u ON u.id = sh.user_id WHERE sh.id = $1"),
        {shiftId});
    for (const SqlRow& r :
         db.read(QStringLiteral("SELECT pm.name AS method, SUM(sp.amount) AS amount, COUNT(*) AS n FROM sales s "
                                "JOIN sale_payments sp ON sp.sale_id = s.id JOIN payment_methods pm ON pm.id = "
                                "sp.payment_method_id WHERE s.shift_id = $1 AND s.status = 'completed' AND "
                                "sp.status = 'completed' GROUP BY pm.name ORDER BY amount DESC, pm.name"),
                 {shiftId}))
        x.payment_breakdown.append(PaymentBreakdown{r.text(u"method"), r.number(u"amount"), r.integer(u"n")});
    if (head.isEmpty())
        return x;
    const SqlRow& r = head.first();
    x.found = true;
    x.shift_id = r.integer(u"id");
    x.shift_number = r.text(u"shift_number");
    x.cashier_name = r.text(u"cashier_name");
    x.opened_at = r.text(u"opened_at");
    x.opening_cash = r.number(u"opening_cash");
    x.total_sales = r.number(u"total_sales");
    x.cash_sales = r.number(u"cash_sales");
    x.card_sales = r.number(u"card_sales");
    x.mobile_money_sales = r.number(u"mobile_money_sales");
    x.total_transactions = r.integer(u"total_transactions");
    x.total_refunds = r.number(u"total_refunds");
    x.expected_cash = x.opening_cash + x.cash_sales;
    x.drawer_balance = r.isNull(u"drawer_balance") ? x.expected_cash : r.number(u"drawer_balance");
    return x;
}

QList<ZReportRow> ReportService::getZReport(int limit)
{
    QList<ZReportRow> out;
    for (const SqlRow& r : m_connection.get().read(
             QStringLiteral("SELECT sh.id, sh.shift_number, u.full_name AS cashier_name, sh.opened_at, sh.closed_at, "
                            "COALESCE(sh.opening_cash, 0) AS opening_cash, COALESCE(sh.closing_cash, 0) AS "
                            "closing_cash, COALESCE(sh.total_sales, 0) AS total_sales, COALESCE(sh.cash_sales, 0) AS "
                            "cash_sales, COALESCE(sh.card_sales, 0) AS card_sales, COALESCE(sh.mobile_money_sales, 0) "
                            "AS mobile_money_sales, COALESCE(sh.variance, 0) AS variance, sh.status, ") +
                 kShiftCounts +
                 QStringLiteral(" FROM shifts sh JOIN users u ON u.id = sh.user_id WHERE sh.status = 'closed' "
                                "ORDER BY sh.opened_at DESC, sh.id DESC LIMIT $1"),
             {limit})) {
        ZReportRow z;
        z.id = r.integer(u"id");
        z.shift_number = r.text(u"shift_number");
        z.cashier_name = r.text(u"cashier_name");
        z.opened_at = r.text(u"opened_at");
        z.closed_at = r.text(u"closed_at");
        z.opening_cash = r.number(u"opening_cash");
        z.closing_cash = r.number(u"closing_cash");
        z.total_sales = r.number(u"total_sales");
        z.cash_sales = r.number(u"cash_sales");
        z.card_sales = r.number(u"card_sales");
        z.mobile_money_sales = r.number(u"mobile_money_sales");
        z.variance = r.number(u"variance");
        z.total_transactions = r.integer(u"total_transactions");
        z.total_refunds = r.number(u"total_refunds");
        z.status = r.text(u"status");
        out.append(z);
    }
    return out;
}

double ReportService::getShiftNetSales(qint64 shiftId)
{
    return m_connection.get()
        .read(QStringLiteral("SELECT COALESCE(SUM(s.total_amount), 0) - COALESCE(SUM((SELECT SUM(r.refund_amount) "
                             "FROM returns r WHERE r.sale_id = s.id AND r.status = 'completed')), 0) AS net "
                             "FROM sales s WHERE s.shift_id = $1 AND s.status IN ('completed', 'refunded')"),
              {shiftId})
        .first()
        .number(u"net");
}

QList<LowStockRow> ReportService::getLowStockReport()
{
    QList<LowStockRow> out;
    for (const SqlRow& r : m_connection.get().read(QStringLiteral(
             "SELECT product_id, sku, name, COALESCE(category_name, 'Uncategorised') AS category_name, "
             "quantity_on_hand, quantity_available, min_stock_level, reorder_point, selling_price, alert_level "
             "FROM v_low_stock_alerts ORDER BY CASE alert_level WHEN 'critical' THEN 0 WHEN 'low' THEN 1 ELSE 2 END, "
             "quantity_available ASC, name, product_id"))) {
        out.append(LowStockRow{r.integer(u"product_id"), r.text(u"sku"), r.text(u"name"), r.text(u"category_name"),
                               r.integer(u"quantity_on_hand"), r.integer(u"quantity_available"),
                               r.integer(u"min_stock_level"), r.integer(u"reorder_point"), r.number(u"selling_price"),
                               r.text(u"alert_level")});
    }
    return out;
}

QList<TopProductRow> ReportService::getTopProductsReport(int limit)
{
    // The all-time figures come from the running totals; only the last 30 days are summed, and
    // only for the rows returned.
    const QString since = days::utcText(clock().now().addSecs(-30LL * 24 * 3600));
    QList<TopProductRow> out;
    for (const SqlRow& r : m_connection.get().read(
             QStringLiteral(
                 "SELECT t.product_id, p.sku, p.name, COALESCE(c.name, 'Uncategorised') AS category_name, "
                 "t.times_sold, "
                 "t.total_quantity_sold, t.total_revenue, ROUND(t.unit_price_sum / t.line_count, 2) AS average, "
                 "COALESCE((SELECT SUM(si.quantity) FROM sale_items si JOIN sales s ON s.id = si.sale_id "
                 "WHERE si.product_id = t.product_id AND s.status = 'completed' AND s.sale_date >= $2), 0) AS recent "
                 "FROM product_sales_totals t JOIN products p ON p.id = t.product_id "
                 "LEFT JOIN categories c ON c.id = p.category_id WHERE t.line_count > 0 "
                 "ORDER BY t.total_revenue DESC, t.product_id LIMIT $1"),
             {limit, since})) {
        out.append(TopProductRow{r.integer(u"product_id"), r.text(u"sku"), r.text(u"name"), r.text(u"category_name"),
                                 r.integer(u"times_sold"), r.integer(u"total_quantity_sold"),
                                 r.number(u"total_revenue"), r.number(u"average"), r.integer(u"recent")});
    }
    return out;
}

QList<ExceptionEntry> ReportService::getAuditLog(const QString& from, const QString& to)
{
    const days::UtcRange range =
        days::utcDates(days::parseDate(from, QStringLiteral("From")), days::parseDate(to, QStringLiteral("To")));
    const Database db = m_connection.get();
    QList<ExceptionEntry> out;
    for (const SqlRow& r : db.read(
             QStringLiteral("SELECT r.id, r.return_number, r.return_date, r.refund_amount, r.reason, s.sale_number, "
                            "u.full_name FROM returns r JOIN sales s ON s.id = r.sale_id LEFT JOIN users u ON "
                            "u.id = r.processed_by WHERE r.status = 'completed' AND r.return_date >= $1 AND "
                            "r.return_date < $2"),
             {range.from, range.to})) {
        const QString reason = r.text(u"reason");
        out.append(ExceptionEntry{r.integer(u"id"), QStringLiteral("refund"), r.text(u"return_number"),
                                  r.text(u"return_date"), r.number(u"refund_amount"),
                                  QStringLiteral("Refund for sale ") + r.text(u"sale_number") +
                                      (reason.isEmpty() ? QString() : QString(QStringLiteral(" — ") + reason)),
                                  r.isNull(u"full_name") ? QStringLiteral("Unknown") : r.text(u"full_name")});
    }
    // Each read walks a partial index holding only voided, or only discounted, sales.
    for (const SqlRow& r :
         db.read(QStringLiteral("SELECT s.id, s.sale_number, s.sale_date, s.total_amount, "
                                "u.full_name FROM sales s LEFT JOIN users u ON u.id = s.served_by "
                                "WHERE s.status = 'voided' AND s.sale_date >= $1 AND s.sale_date < $2"),
                 {range.from, range.to}))
        out.append(ExceptionEntry{r.integer(u"id"), QStringLiteral("void"), r.text(u"sale_number"),
                                  r.text(u"sale_date"), r.number(u"total_amount"), QStringLiteral("Voided sale"),
                                  r.isNull(u"full_name") ? QStringLiteral("Unknown") : r.text(u"full_name")});
    for (const SqlRow& r :
         db.read(QStringLiteral("SELECT s.id, s.sale_number, s.sale_date, s.discount_amount, s.discount_percentage, "
                                "u.full_name FROM sales s LEFT JOIN users u ON u.id = s.served_by WHERE s.status = "
                                "'completed' AND s.discount_amount > 0 AND s.sale_date >= $1 AND s.sale_date < $2"),
                 {range.from, range.to}))
        out.append(ExceptionEntry{r.integer(u"id"), QStringLiteral("discount"), r.text(u"sale_number"),
                                  r.text(u"sale_date"), r.number(u"discount_amount"),
                                  format::decimal(r.number(u"discount_percentage"), 1, false) +
                                      QStringLiteral("% discount on ") + r.text(u"sale_number"),
                                  r.isNull(u"full_name") ? QStringLiteral("Unknown") : r.text(u"full_name")});
    std::stable_sort(out.begin(), out.end(),
                     [](const ExceptionEntry& a, const ExceptionEntry& b) { return a.date > b.date; });
    return out;
}

} // namespace kovira
