/*
 * Answers questions about sales, stock, shifts and exceptions by running SELECTs and shaping their
 * rows into plain structs. Sales, VAT and drawer figures come from the ledger functions or repeat
 * their rule in SQL: completed and refunded sales count, voided ones do not, and completed returns
 * come off the period in which they were made. Stock alerts and counts are read as kept in the
 * tables, not worked out here. Where this code subtracts returns from sales it does so in whole
 * cents, after rounding each row.
 */
#include "app/reports/report_service.h"

#include "app/access/access.h"
#include "app/catalog/catalog_rules.h"
#include "app/common/amounts.h"
#include "app/common/day_range.h"
#include "app/common/formatters.h"
#include "app/reports/report_text.h"
#include "host/clock.h"
#include "host/sql_value.h"

#include <QDateTime>

#include <algorithm>

namespace kovira {

// Only references are kept, so the connection accessor and the access object must both outlive
// this service.
ReportService::ReportService(ConnectionAccessor& connection, Access& access)
    : m_connection(connection), m_access(access)
{
}

// A missing settings row goes on as an empty string, which leaves the choice of default to the
// catalogue rule instead of repeating it here.
int ReportService::lowStockThreshold(const Database& db)
{
    const SqlRows row = db.read(QStringLiteral("SELECT value FROM settings WHERE key = 'low_stock_threshold'"));
    return catalog::lowStockThreshold(row.isEmpty() ? QString() : row.first().text(u"value"));
}

DashboardStats ReportService::getDashboardStats(qint64 viewerId)
{
    const Database db = m_connection.get();
    DashboardStats stats;
    // The day's totals are computed once by the ledger, and the revenue, profit, returns and count
    // below are all taken from that one result, so they agree with each other.
    const ledger::SalesFigures today = ledger::periodSales(db, days::localDay(days::today()));
    stats.todayTransactions = today.transactions;
    stats.totalRevenue = today.net();
    stats.costsShown = m_access.can(viewerId, QStringLiteral("reports:view_costs"));
    // Profit is withheld here and not left for the screen to hide. costsShown goes out with it so
    // that a caller can tell a withheld profit from a real profit of zero.
    stats.totalProfit = stats.costsShown ? today.grossProfit() : 0.0;
    stats.returns = today.returns;
    // Kept by the stock changes themselves (the stock migration's triggers): no catalogue walk.
    stats.totalProducts =
        db.read(QStringLiteral("SELECT active_products AS n FROM stock_figures")).first().integer(u"n");
    stats.lowStockThreshold = lowStockThreshold(db);
    const StockAlertCounts counts = alertCounts(db);
    stats.lowStock = counts.low;
    stats.outOfStock = counts.out;
    return stats;
}

QList<DayRevenue> ReportService::getRevenueByDay(int count)
{
    count = std::max(1, count);
    const QDate last = days::today();
    const QDate first = last.addDays(-(count - 1));
    // One pass over the period's sales; each falls in the local day whose bounds hold it.
    QVariantList bounds;
    // Collects count + 1 midnights, the last being the end of today. For 3 days, $1 is the start
    // of the first day, $2 and $3 divide the days and $4 closes the range. Each midnight is asked
    // for by date instead of adding 24 hours, because a local day can last 23 or 25 hours when
    // clocks change.
    for (int i = 0; i <= count; ++i)
        bounds << days::localMidnight(first.addDays(i));
    // For 3 days this builds CASE WHEN created_at < $2 THEN 0 WHEN created_at < $3 THEN 1 ELSE 2
    // END. The first match wins, so the bounds must stay in ascending order and only upper limits
    // are tested; the WHERE clause below keeps out anything before $1 or from the last bound on.
    QString bucket = QStringLiteral("CASE");
    for (int i = 1; i < count; ++i)
        bucket += QStringLiteral(" WHEN created_at < $%1 THEN %2").arg(i + 1).arg(i - 1);
    bucket += QStringLiteral(" ELSE %1 END").arg(count - 1);
    // Net sales by the same rule as every other figure: a day's sales until voided, less that
    // day's returns.
    const Database db = m_connection.get();
    // The plus before status stops SQLite from using an index on that column, leaving the date
    // range to drive the search. Amounts are rounded per sale before the sum, so the total matches
    // the sales as they would be added up one by one.
    const SqlRows sold =
        db.read(QStringLiteral("SELECT ") + bucket +
                    QStringLiteral(" AS d, SUM(ROUND(total_amount, 2)) AS amount FROM sales WHERE created_at >= $1 AND "
                                   "created_at < $%1 AND +status IN ('completed', 'refunded') GROUP BY d")
                        .arg(count + 1),
                bounds);
    // The same buckets and bounds serve the returns, with only the column name changed. A return
    // therefore lowers the day it was made, not the day of its sale, and a day with more refunds
    // than sales comes out negative.
    QString returnBucket = bucket;
    returnBucket.replace(QStringLiteral("created_at"), QStringLiteral("return_date"));
    const SqlRows returned = db.read(
        QStringLiteral("SELECT ") + returnBucket +
            QStringLiteral(" AS d, SUM(ROUND(refund_amount, 2)) AS amount FROM returns WHERE return_date >= $1 AND "
                           "return_date < $%1 AND +status = 'completed' GROUP BY d")
                .arg(count + 1),
        bounds);
    // One zero per day, so days without sales or returns still appear in the result. Whole cents
    // keep the subtraction exact: 100.10 sold and 30.05 returned is 10010 - 3005 = 7005, or 70.05.
    // The queries give no order, so the day number from the CASE picks the slot and is checked
    // against the list's range first.
    QList<qint64> net(count, 0);
    for (const SqlRow& r : sold)
        if (const qint64 d = r.integer(u"d"); d >= 0 && d < count)
            net[d] += amounts::cents(r.number(u"amount"));
    for (const SqlRow& r : returned)
        if (const qint64 d = r.integer(u"d"); d >= 0 && d < count)
            net[d] -= amounts::cents(r.number(u"amount"));
    QList<DayRevenue> out;
    for (int i = 0; i < count; ++i)
        out.append(DayRevenue{first.addDays(i), amounts::fromCents(net.at(i))});
    return out;
}

StockAlertCounts ReportService::alertCounts(const Database& db)
{
    // Kept with every change of an alert (the stock migrations' triggers): one row.
    const SqlRow r = db.read(QStringLiteral("SELECT out_count, low_count, soon_count FROM stock_figures")).first();
    // Precondition: stock_figures holds its single row, since first() is read without a test for
    // an empty result.
    return StockAlertCounts{r.integer(u"out_count"), r.integer(u"low_count"), r.integer(u"soon_count")};
}

StockAlertCounts ReportService::getStockAlertCounts()
{
    return alertCounts(m_connection.get());
}

StockAlerts ReportService::getStockAlerts(int limit)
{
    const Database db = m_connection.get();
    // Each list in name order straight from the kept alerts' index.
    auto list = [&](int level) {
        QList<StockAlert> out;
        // INDEXED BY is a demand and not a hint: SQLite refuses the statement if the index is
        // missing or cannot serve it, so renaming or dropping idx_products_stock_alert breaks this
        // read. The left join keeps a product that has no inventory row and shows it with quantity
        // 0.
        for (const SqlRow& r :
             db.read(QStringLiteral("SELECT p.id, p.name, COALESCE(i.quantity_on_hand, 0) AS q FROM products p "
                                    "INDEXED BY idx_products_stock_alert LEFT JOIN inventory i ON i.product_id = p.id "
                                    "WHERE p.stock_alert = $1 ORDER BY p.name, p.id LIMIT $2"),
                     {level, limit}))
            out.append(StockAlert{r.integer(u"id"), r.text(u"name"), r.integer(u"q")});
        return out;
    };
    // The totals come from the kept counts because the lists are cut at limit: with 140 products
    // out and a limit of 100, out holds 100 entries while outTotal says 140.
    const StockAlertCounts counts = alertCounts(db);
    StockAlerts alerts;
    alerts.out = list(0);
    alerts.low = list(1);
    alerts.outTotal = counts.out;
    alerts.lowTotal = counts.low;
    return alerts;
}

XReport ReportService::getXReport(qint64 shiftId)
{
    const Database db = m_connection.get();
    XReport x;
    const SqlRows head = db.read(QStringLiteral("SELECT sh.id, sh.shift_number, u.full_name AS cashier_name, "
                                                "sh.opened_at FROM shifts sh JOIN users u ON u.id = sh.user_id "
                                                "WHERE sh.id = $1"),
                                 {shiftId});
    // Leaves with found still false and every figure at its default, before the ledger is asked
    // about a shift that could not be read.
    if (head.isEmpty())
        return x;
    // Refers into head, so head has to stay alive until the fields are copied.
    const SqlRow& r = head.first();
    x.found = true;
    x.shift_id = r.integer(u"id");
    x.shift_number = r.text(u"shift_number");
    x.cashier_name = r.text(u"cashier_name");
    x.opened_at = r.text(u"opened_at");
    x.sales = ledger::shiftSales(db, shiftId);
    // When the ledger has no drawer figures for the shift, a default DrawerFigures stands in, and
    // the report is still marked as found.
    x.drawer = ledger::shiftDrawer(db, shiftId).value_or(ledger::DrawerFigures{});
    return x;
}

ledger::VatFigures ReportService::getVatReport(const QDate& first, const QDate& last)
{
    // Both dates are tested for validity before they are compared. Equal dates pass and mean a
    // single day.
    if (!first.isValid() || !last.isValid() || last < first)
        throw Error(QStringLiteral("Choose a period whose last day is not before its first"), ErrorKind::Validation);
    return ledger::periodVat(m_connection.get(), days::localDays(first, last));
}

qsizetype ReportService::exportSaleLines(qint64 actorId,
                                         const QDate& first,
                                         const QDate& last,
                                         const std::function<void(const QByteArray&)>& put,
                                         const std::function<void(qsizetype)>& progress,
                                         const std::atomic<bool>* cancel)
{
    // Permission first, then the dates, and only then the header row: a refused export throws
    // before put has been called, so the caller has received no output.
    m_access.require(actorId, QStringLiteral("reports:view"),
                     QStringLiteral("You don't have permission to export sales"));
    if (!first.isValid() || !last.isValid() || last < first)
        throw Error(QStringLiteral("Choose a period whose last day is not before its first"), ErrorKind::Validation);
    const days::UtcRange range = days::localDays(first, last);
    // The header carries no line break. Each row below starts with one instead, so pieces join
    // correctly wherever they are cut, and the final put closes the last line. A period without
    // sales gives the header and a line break.
    put("date,time,invoice,product,sku,quantity,unit_price,discount,tax_class,vat,total,payment_methods,cashier");
    QByteArray chunk;
    qsizetype written = 0;
    // Rounds by the shared money rule before formatting. QByteArray::number ignores the system
    // locale, so the decimal mark is a dot and cannot be mistaken for the comma between fields.
    const auto amount = [](double v) { return QByteArray::number(amounts::round(v), 'f', 2); };
    // One pass over the period's sales on the date index, each sale's lines by its own index.
    m_connection.get().readEach(
        QStringLiteral(
            "SELECT s.created_at, s.sale_number, si.product_name, p.sku, si.quantity, si.unit_price, "
            "COALESCE(si.discount_amount, 0), COALESCE(si.tax_class, 'B'), COALESCE(si.vat_amount, si.tax_amount, 0), "
            "ROUND(si.quantity * si.unit_price, 2) - ROUND(COALESCE(si.discount_amount, 0), 2) + "
            "ROUND(COALESCE(si.tax_amount, 0), 2), "
            "(SELECT GROUP_CONCAT(name, ' + ') FROM (SELECT pm.name FROM sale_payments sp JOIN payment_methods pm ON "
            "pm.id = sp.payment_method_id WHERE sp.sale_id = s.id ORDER BY sp.id)), u.full_name "
            "FROM sales s JOIN sale_items si ON si.sale_id = s.id LEFT JOIN products p ON p.id = si.product_id "
            "LEFT JOIN users u ON u.id = s.served_by "
            "WHERE s.created_at >= $1 AND s.created_at < $2 AND +s.status IN ('completed', 'refunded') "
            "ORDER BY s.created_at, s.id, si.id"),
        {range.from, range.to},
        [&](const SqlCursor& r) {
            // Parsing yields a local time by default, so the same digits are relabelled as UTC and
            // then converted. Without the relabelling the stored UTC hour would be exported as
            // local time. At three hours ahead of UTC, 2024-01-05 22:30:00 becomes 2024-01-06 and
            // 01:30:00, which can move a line to the next date.
            QDateTime at = QDateTime::fromString(r.text(0), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
            at.setTimeSpec(Qt::UTC);
            at = at.toLocalTime();
            // Columns are read by position, so 0 to 11 must follow the SELECT's order, and the
            // output order must follow the header row. The line total is quantity times price,
            // less discount, plus tax_amount: 3 at 99.99 less 20.00 plus 44.80 is 324.77. The vat
            // column prefers vat_amount, so it can show VAT that is not added to the total.
            chunk += '\n' + at.date().toString(Qt::ISODate).toLatin1() + ',' +
                     at.time().toString(QStringLiteral("HH:mm:ss")).toLatin1() + ',' + reports::csvText(r.text(1)) +
                     ',' + reports::csvText(r.text(2)) + ',' + reports::csvText(r.text(3)) + ',' +
                     QByteArray::number(r.integer(4)) + ',' + amount(r.real(5)) + ',' + amount(r.real(6)) + ',' +
                     r.text(7).toLatin1() + ',' + amount(r.real(8)) + ',' + amount(r.real(9)) + ',' +
                     reports::csvText(r.text(10)) + ',' + reports::csvText(r.text(11));
            // Counts the line just added, then hands over a full piece and empties the buffer,
            // which bounds memory at 500 lines. Pieces already given to put are not taken back if
            // the run is cancelled later.
            if (++written % 500 == 0) {
                put(chunk);
                chunk.clear();
                if (progress)
                    progress(written);
            }
        },
        cancel);
    // Sends the remaining lines with the closing line break, even if no line remains. For 1,200
    // lines, put receives 500, 500 and 200 after the header, and progress hears 500, 1000 and
    // 1200; for exactly 1,000 it hears 1000 twice.
    put(chunk + '\n');
    if (progress)
        progress(written);
    return written;
}

QList<ZReportRow> ReportService::getZReport(int limit)
{
    const Database db = m_connection.get();
    // Sales and returns are summed in separate subqueries because joining both to the shift would
    // multiply them: with 3 sales and 2 returns, each sale would count twice and each return three
    // times.
    QList<ZReportRow> out;
    // Each closed shift's sales and returns by the ledger's rule, read on the shift indexes (named
    // for returns: where an older version left them without a shift, the statistics favour a scan
    // of every return for each shift).
    for (const SqlRow& r : db.read(
             QStringLiteral(
                 "SELECT sh.id, sh.shift_number, u.full_name AS cashier_name, sh.opened_at, sh.closed_at, "
                 "COALESCE(sh.opening_cash, 0) AS opening_cash, sh.closing_cash, sh.expected_cash, "
                 "COALESCE(sh.cash_sales, 0) AS cash_sales, sh.status, "
                 "(SELECT COUNT(*) FROM sales WHERE shift_id = sh.id AND status IN ('completed', 'refunded')) AS n, "
                 "(SELECT COALESCE(SUM(ROUND(total_amount, 2)), 0) FROM sales WHERE shift_id = sh.id AND status IN "
                 "('completed', 'refunded')) AS gross, "
                 "(SELECT COALESCE(SUM(ROUND(refund_amount, 2)), 0) FROM returns INDEXED BY idx_returns_shift WHERE "
                 "shift_id = sh.id AND status = "
                 "'completed') AS refunds "
                 "FROM shifts sh JOIN users u ON u.id = sh.user_id WHERE sh.status = 'closed' "
                 "ORDER BY sh.opened_at DESC, sh.id DESC LIMIT $1"),
             {limit})) {
        ZReportRow z;
        z.id = r.integer(u"id");
        z.shift_number = r.text(u"shift_number");
        z.cashier_name = r.text(u"cashier_name");
        z.opened_at = r.text(u"opened_at");
        z.closed_at = r.text(u"closed_at");
        z.opening_cash = amounts::round(r.number(u"opening_cash"));
        // A NULL stays an empty optional, here and for the expected cash below, so a drawer with
        // no recorded count is not confused with one counted at 0.00.
        if (!r.isNull(u"closing_cash"))
            z.closing_cash = amounts::round(r.number(u"closing_cash"));
        if (!r.isNull(u"expected_cash"))
            z.expected_cash = amounts::round(r.number(u"expected_cash"));
        z.total_transactions = r.integer(u"n");
        z.total_sales = amounts::round(r.number(u"gross"));
        z.total_refunds = amounts::round(r.number(u"refunds"));
        // Subtracted in whole cents so that net equals the two rounded figures shown beside it,
        // with no floating-point remainder.
        z.net_sales = amounts::fromCents(amounts::cents(z.total_sales) - amounts::cents(z.total_refunds));
        // The amounts passed in are already rounded to cents, and the closing and expected cash
        // may be empty. Opening cash and cash sales go along too; cash_sales is read for this call
        // alone and is not part of the row returned.
        z.variance = ledger::storedVariance(z.closing_cash, z.expected_cash, z.opening_cash,
                                            amounts::round(r.number(u"cash_sales")));
        z.status = r.text(u"status");
        out.append(z);
    }
    return out;
}

QList<LowStockRow> ReportService::getLowStockReport(std::optional<int> level, int offset, int limit)
{
    // The one rule, kept per product as it changes: out of stock at 0 or below, low up to the
    // product's minimum (else the threshold); "reorder soon" above that, up to the reorder point.
    const QString where = level ? QStringLiteral("p.stock_alert = $3") : QStringLiteral("p.stock_alert IS NOT NULL");
    // A negative limit, which is the default, means no limit to SQLite, while a negative offset is
    // raised to 0. The level is appended only when the WHERE text names $3, so the values bound
    // match the placeholders used.
    QVariantList params{limit, std::max(0, offset)};
    if (level)
        params << *level;
    QList<LowStockRow> out;
    for (const SqlRow& r : m_connection.get().read(
             QStringLiteral("SELECT p.id AS product_id, p.sku, p.name, COALESCE(c.name, 'Uncategorised') AS "
                            "category_name, COALESCE(i.quantity_on_hand, 0) AS quantity_on_hand, "
                            "COALESCE(i.quantity_available, 0) AS quantity_available, p.min_stock_level, "
                            "p.reorder_point, p.selling_price, p.stock_alert FROM products p INDEXED BY "
                            "idx_products_stock_order LEFT JOIN inventory i ON i.product_id = p.id LEFT JOIN "
                            "categories c ON c.id = p.category_id WHERE ") +
                 where +
                 QStringLiteral(" ORDER BY p.stock_alert, p.stock_alert_quantity, p.name, p.id LIMIT $1 OFFSET $2"),
             params)) {
        // Both forms of the WHERE clause leave out products whose stock_alert is NULL, so an
        // untroubled product cannot turn up here as critical. Sorting on the level first puts 0
        // before 1 before 2, with the kept quantity ordering the products inside each level.
        const qint64 alert = r.integer(u"stock_alert");
        // Filled by position: the order of these values must match the order of the fields in
        // LowStockRow, and several neighbours share a type, so the compiler would not notice a
        // swap.
        out.append(LowStockRow{r.integer(u"product_id"), r.text(u"sku"), r.text(u"name"), r.text(u"category_name"),
                               r.integer(u"quantity_on_hand"), r.integer(u"quantity_available"),
                               r.integer(u"min_stock_level"), r.integer(u"reorder_point"), r.number(u"selling_price"),
                               alert == 0   ? QStringLiteral("critical")
                               : alert == 1 ? QStringLiteral("low")
                                            : QStringLiteral("warning")});
    }
    return out;
}

QList<TopProductRow> ReportService::getTopProductsReport(int limit)
{
    // The all-time figures come from the running totals; only the last 30 days are summed, and
    // only for the rows returned: each product's lines from the first sale of the period on
    // (every sale of the period has an id at least that one's), never its whole history. MIN(+id)
    // reads the period from the date index; MIN(id) would walk the key from the oldest sale.
    const QString since = days::utcText(clock().now().addSecs(-30LL * 24 * 3600));
    // Recent is what was sold in the last 30 times 24 hours less what was returned in them,
    // whenever the returned goods were sold: 2 sold and 5 returned from older sales gives -3. With
    // no sale in the period MIN is NULL, no line matches and COALESCE makes the sum 0. The average
    // divides by line_count, not by quantity, and the line_count > 0 filter keeps that divisor
    // above zero.
    QList<TopProductRow> out;
    for (const SqlRow& r : m_connection.get().read(
             QStringLiteral(
                 "SELECT t.product_id, p.sku, p.name, COALESCE(c.name, 'Uncategorised') AS category_name, "
                 "t.times_sold, "
                 "t.total_quantity_sold, t.total_revenue, ROUND(t.unit_price_sum / t.line_count, 2) AS average, "
                 "COALESCE((SELECT SUM(si.quantity) FROM sale_items si JOIN sales s ON s.id = si.sale_id "
                 "WHERE si.product_id = t.product_id AND si.sale_id >= (SELECT MIN(+id) FROM sales WHERE "
                 "sale_date >= $2) AND +s.status IN ('completed', 'refunded') AND +s.sale_date >= $2), 0) - "
                 "COALESCE((SELECT "
                 "SUM(ri.quantity_returned) FROM return_items ri JOIN returns r ON r.id = "
                 "ri.return_id WHERE ri.product_id = t.product_id AND +r.status = 'completed' AND r.return_date >= "
                 "$2), 0) AS recent "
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

namespace {

// The share a discount took off the subtotal: as stored, or worked out from the amounts (sales
// store a flat discount and no percentage).
double discountPercent(const SqlRow& sale)
{
    const double stored = sale.number(u"discount_percentage");
    if (stored > 0)
        return stored;
    // A subtotal of zero or less gives 0 instead of a division by zero. Otherwise 50 off a
    // subtotal of 400 is 50 / 400 * 100 = 12.5.
    const double subtotal = sale.number(u"subtotal");
    return subtotal > 0 ? sale.number(u"discount_amount") / subtotal * 100.0 : 0.0;
}

} // namespace

QList<ExceptionEntry> ReportService::getAuditLog(const QString& from, const QString& to)
{
    // These are UTC dates, unlike the local days of the sales reports, so an entry near midnight
    // can fall on a different day here. The three queries share the range, with its start included
    // and its end left out.
    const days::UtcRange range =
        days::utcDates(days::parseDate(from, QStringLiteral("From")), days::parseDate(to, QStringLiteral("To")));
    const Database db = m_connection.get();
    // Gathers refunds, then voids, then discounts, and sorts them together at the end. A void is
    // listed under the date of its sale, since sale_date is the date its query reads.
    QList<ExceptionEntry> out;
    for (const SqlRow& r : db.read(
             QStringLiteral("SELECT r.id, r.return_number, r.return_date, r.refund_amount, r.reason, s.sale_number, "
                            "u.full_name FROM returns r JOIN sales s ON s.id = r.sale_id LEFT JOIN users u ON "
                            "u.id = r.processed_by WHERE +r.status = 'completed' AND r.return_date >= $1 AND "
                            "r.return_date < $2"),
             {range.from, range.to})) {
        const QString reason = r.text(u"reason");
        // The id is that of the return here but that of the sale in the two lists below, so an id
        // identifies an entry only together with its type.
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
    // Only sales still marked completed are listed, so a discounted sale that was voided appears
    // once, as a void, and one marked refunded is not listed for its discount. The percentage in
    // the detail is written to one decimal, as in 12.5%.
    for (const SqlRow& r :
         db.read(QStringLiteral("SELECT s.id, s.sale_number, s.sale_date, s.discount_amount, s.discount_percentage, "
                                "s.subtotal, "
                                "u.full_name FROM sales s LEFT JOIN users u ON u.id = s.served_by WHERE s.status = "
                                "'completed' AND s.discount_amount > 0 AND s.sale_date >= $1 AND s.sale_date < $2"),
                 {range.from, range.to}))
        out.append(ExceptionEntry{r.integer(u"id"), QStringLiteral("discount"), r.text(u"sale_number"),
                                  r.text(u"sale_date"), r.number(u"discount_amount"),
                                  format::decimal(discountPercent(r), 1, false) + QStringLiteral("% discount on ") +
                                      r.text(u"sale_number"),
                                  r.isNull(u"full_name") ? QStringLiteral("Unknown") : r.text(u"full_name")});
    // Newest first. The dates are compared as stored text, which follows time because the year
    // comes first. The stable sort keeps entries with the same timestamp in the order they were
    // gathered: refund, void, discount.
    std::stable_sort(out.begin(), out.end(),
                     [](const ExceptionEntry& a, const ExceptionEntry& b) { return a.date > b.date; });
    return out;
}

} // namespace kovira
