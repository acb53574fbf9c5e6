// A busy shop's history: 1,000,000 sales of about three lines each over two years, 20,000
// products, a shift per 2,000 sales and an audit entry per sale, generated once into a cached
// folder. Each report is timed (median) beside the same answer computed the plain way, on
// DATE(…, 'localtime') and the views as they are written, in the same run; the two answers must
// be equal (money to the cent, as it is shown).
// Usage: kovira-bench-reports <cache folder>
#include "app/common/day_range.h"
#include "app/common/formatters.h"
#include "app/services/app_services.h"
#include "bench_common.h"
#include "host/clock.h"
#include "host/host.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTimeZone>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <vector>

using namespace kovira;
using bench::exec;

namespace {

// Changing any of these sizes has no effect on a folder that already holds now.txt: main() reuses
// the stored history as it is. Delete the cache folder after a change here or in generate(), or
// the bench times the old data under the new figures.
constexpr int kProducts = 20'000;
constexpr int kSales = 1'000'000;
// 1,000,000 sales at 2,000 a shift make 500 shifts. With a sale about every 63 seconds, a shift
// runs some 35 hours, so several days' trade never sits in one shift and one day's trade may touch
// two.
constexpr int kSalesPerShift = 2'000;
constexpr qint64 kSpanSeconds = 730LL * 24 * 3600;

// The moment the history ends, kept with the cache so "today" is the history's last day
// whenever the bench runs.
class PinnedClock : public Clock
{
public:
    explicit PinnedClock(QDateTime now) : m_now(std::move(now)) {}
    // The time stands still for the whole run, so repeated runs of a report all work on the same
    // "now" and the same last day.
    QDateTime now() const override { return m_now; }

private:
    QDateTime m_now;
};

// A statement that does not compile ends the program with exit code 1, so callers use the result
// unchecked. The caller owns the statement and has to finalize it before closing the connection.
sqlite3_stmt* prepare(sqlite3* db, const char* sql)
{
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "%s: %s\n", sql, sqlite3_errmsg(db));
        std::exit(1);
    }
    return s;
}

// The reset makes the statement ready for the next row but keeps its bound values. A parameter
// that is only sometimes filled must therefore be bound to null explicitly, or it repeats the
// value of an earlier row.
void step(sqlite3_stmt* s)
{
    sqlite3_step(s);
    sqlite3_reset(s);
}

// Times are stored as UTC text, which is what SQLite's 'localtime' converts from: 10:00 in Nairobi
// is written as 07:00:00. The fixed width makes comparing the text the same as comparing the
// times.
QString stamp(const QDateTime& t)
{
    return t.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// The program's own schema, then bulk rows on raw SQLite; the running product totals are kept
// by their triggers exactly as at the till.
void generate(const QString& dir, const QDateTime& end)
{
    {
        // The inner block ends the services before the raw connection below opens the same
        // database file for the bulk load.
        Host host{AppPaths(dir)};
        AppServices app(host);
        app.connection().get();
    }
    sqlite3* db = nullptr;
    sqlite3_open(QFile::encodeName(dir + QStringLiteral("/kovira.db")).constData(), &db);
    exec(db, "PRAGMA journal_mode = WAL; PRAGMA synchronous = OFF; PRAGMA cache_size = -400000; BEGIN");
    // The rows below name these two users by id: 1 for the owner, 2 for the cashier who holds the
    // shifts and the drawer. This counts on the new schema having no users of its own.
    exec(db, "INSERT INTO users (username, password_hash, full_name, role) VALUES ('owner', 'x', 'Olive Owner', "
             "'owner'), ('cash', 'x', 'Cash Ier', 'cashier')");
    // Starts at 2 because products are given categories 1 to 20, so category 1 has to come with
    // the schema.
    for (int c = 2; c <= 20; ++c)
        exec(db, QStringLiteral("INSERT INTO categories (name, sort_order) VALUES ('Category %1', %1)")
                     .arg(c)
                     .toUtf8()
                     .constData());
    // The fixed seed gives the same history each time it is generated, apart from its dates. The
    // draws are taken in one sequence, so adding, removing or moving one changes all the values
    // drawn after it.
    QRandomGenerator rng(20'000'003);
    sqlite3_stmt* product = prepare(db, "INSERT INTO products (sku, name, category_id, cost_price, selling_price, "
                                        "min_stock_level, reorder_point, track_inventory) VALUES (?1, ?2, ?3, ?4, ?5, "
                                        "?6, ?7, ?8)");
    sqlite3_stmt* stock = prepare(db, "INSERT INTO inventory (product_id, quantity_on_hand) VALUES (?1, ?2)");
    // Indexed by product id, which starts at 1, so slot 0 is unused. The sale lines read prices
    // and costs from here instead of querying the products, which relies on the inserted products
    // getting ids 1 to kProducts in order.
    std::vector<double> price(kProducts + 1), cost(kProducts + 1);
    for (int i = 1; i <= kProducts; ++i) {
        const QByteArray sku = QStringLiteral("SKU-%1").arg(i, 5, 10, QLatin1Char('0')).toUtf8();
        const QByteArray name = QStringLiteral("Product %1").arg(i).toUtf8();
        // Whole and half shillings, and a few with cents, as a shop prices them.
        price[i] = (i % 10 == 0) ? 10 + rng.bounded(500) + 0.25 : 10 + rng.bounded(1000) / 2.0;
        // Cost is three quarters of the price and can have more than two decimals: a price of
        // 10.25 costs 7.6875. That is why profit is compared only after rounding to the cent.
        cost[i] = price[i] * 0.75;
        // SQLITE_TRANSIENT makes SQLite take its own copy, as these byte arrays last only for one
        // pass of the loop. String literals are bound with SQLITE_STATIC instead, since they
        // outlive the statement.
        sqlite3_bind_text(product, 1, sku.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(product, 2, name.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(product, 3, 1 + int(rng.bounded(20)));
        sqlite3_bind_double(product, 4, cost[i]);
        sqlite3_bind_double(product, 5, price[i]);
        // A minimum of 5 and a reorder point of 10 give the low stock report all its levels: a
        // quantity of 0 is critical, 3 is low, 8 is a warning and 11 is not listed. Being above 0,
        // the minimum also takes precedence over the shop-wide threshold.
        sqlite3_bind_int(product, 6, 5);
        sqlite3_bind_int(product, 7, 10);
        // Every fiftieth product, 400 in all, is not tracked, so the stock counts have something
        // to leave out.
        sqlite3_bind_int(product, 8, i % 50 == 0 ? 0 : 1);
        step(product);
        // Ids that are multiples of 97 get no inventory row from here. The plain queries reach
        // inventory by LEFT JOIN and read a missing row as a quantity of 0, so such a product
        // counts as out of stock if it is tracked.
        if (i % 97 != 0) { // some never stocked
            sqlite3_bind_int64(stock, 1, i);
            sqlite3_bind_int(stock, 2, int(rng.bounded(60)));
            step(stock);
        }
    }
    // Rounds up, so a last shift that is only partly filled still gets its row: 1,000,001 sales
    // would need 501 shifts.
    const int shifts = (kSales + kSalesPerShift - 1) / kSalesPerShift;
    sqlite3_stmt* shift = prepare(db, "INSERT INTO shifts (shift_number, user_id, opening_cash, status, opened_at, "
                                      "closed_at) VALUES (?1, 2, 1000, ?2, ?3, ?4)");
    const double gap = double(kSpanSeconds) / kSales;
    // Sale i falls at start + i * gap, which puts the first sale about a minute after the start
    // and the last one at the end, give or take a second of rounding.
    const QDateTime start = end.addSecs(-kSpanSeconds);
    for (int i = 1; i <= shifts; ++i) {
        // Only the last shift is left open. The X report is run on it, and the Z report on the
        // closed ones before it.
        const bool open = i == shifts;
        const QByteArray number = QStringLiteral("SH-BENCH-%1").arg(i, 4, 10, QLatin1Char('0')).toUtf8();
        // The minute on either side keeps each sale within its own shift. Sale 2,000 falls 126,144
        // seconds after the start and shift 1 closes at 126,204; sale 2,001 comes at about
        // 126,207, after shift 2 opened at 126,084. Neighbouring shifts thus overlap by two
        // minutes, and a sale belongs to a shift by its shift_id, not by its time.
        const QByteArray opened = stamp(start.addSecs(qint64(double((i - 1) * kSalesPerShift) * gap) - 60)).toUtf8();
        const QByteArray closed = stamp(start.addSecs(qint64(double(i * kSalesPerShift) * gap) + 60)).toUtf8();
        sqlite3_bind_text(shift, 1, number.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(shift, 2, open ? "open" : "closed", -1, SQLITE_STATIC);
        sqlite3_bind_text(shift, 3, opened.constData(), -1, SQLITE_TRANSIENT);
        // Without the null, the open shift would be stored with the closing time still bound from
        // the shift before it.
        if (open)
            sqlite3_bind_null(shift, 4);
        else
            sqlite3_bind_text(shift, 4, closed.constData(), -1, SQLITE_TRANSIENT);
        step(shift);
    }
    // ?7 fills both the total and the amount paid, so no sale has change to give. ?9 fills both
    // created_at and sale_date, so reports that read different columns still see the same moment.
    sqlite3_stmt* sale = prepare(
        db, "INSERT INTO sales (sale_number, customer_id, shift_id, status, subtotal, discount_amount, "
            "discount_percentage, total_amount, amount_paid, served_by, created_at, sale_date) VALUES (?1, 1, ?2, ?3, "
            "?4, ?5, ?6, ?7, ?7, ?8, ?9, ?9)");
    sqlite3_stmt* item = prepare(db, "INSERT INTO sale_items (sale_id, product_id, product_name, quantity, unit_price, "
                                     "cost_price) VALUES (?1, ?2, 'Item', ?3, ?4, ?5)");
    sqlite3_stmt* pay =
        prepare(db, "INSERT INTO sale_payments (sale_id, payment_method_id, amount) VALUES (?1, ?2, ?3)");
    sqlite3_stmt* ret = prepare(db, "INSERT INTO returns (return_number, sale_id, return_date, reason, refund_amount, "
                                    "processed_by, shift_id) VALUES (?1, ?2, ?3, 'Damaged', ?4, 1, ?5)");
    // A refunded sale was a completed one first (the product totals count it then).
    sqlite3_stmt* refunded = prepare(db, "UPDATE sales SET status = 'refunded' WHERE id = ?1");
    // The drawer in written order: each shift's float, each cash sale, a voided cash sale's
    // money given back.
    sqlite3_stmt* drawer =
        prepare(db, "INSERT INTO cash_drawer_events (shift_id, event_type, amount, balance_after, reference_id, "
                    "reference_type, performed_by, performed_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, 2, ?7)");
    // Writes one drawer row and leaves the arithmetic to the caller, who passes the balance after
    // the event. The amount is positive for a refund too; only the balance goes down. A sale id of
    // 0 means the event belongs to no sale.
    const auto drawerEvent = [&](int shiftId, const char* type, double amount, double balance, sqlite3_int64 sale,
                                 const QByteArray& when) {
        sqlite3_bind_int(drawer, 1, shiftId);
        sqlite3_bind_text(drawer, 2, type, -1, SQLITE_STATIC);
        sqlite3_bind_double(drawer, 3, amount);
        sqlite3_bind_double(drawer, 4, balance);
        // Both branches have to bind the two reference columns, or a new shift's opening float
        // would point at the last cash sale of the shift before.
        if (sale > 0) {
            sqlite3_bind_int64(drawer, 5, sale);
            sqlite3_bind_text(drawer, 6, "sale", -1, SQLITE_STATIC);
        } else {
            sqlite3_bind_null(drawer, 5);
            sqlite3_bind_null(drawer, 6);
        }
        sqlite3_bind_text(drawer, 7, when.constData(), -1, SQLITE_TRANSIENT);
        step(drawer);
    };
    // The running drawer balance of the current shift, carried from sale to sale and set back to
    // the float when the next shift begins. It works because the sales are written in shift order.
    double balance = 0;
    sqlite3_stmt* log = prepare(db, "INSERT INTO activity_logs (user_id, action, entity_type, entity_id, description, "
                                    "created_at) VALUES (?1, 'sale:completed', 'sale', ?2, ?3, ?4)");
    int returns = 0;
    for (int i = 1; i <= kSales; ++i) {
        const QByteArray number = QStringLiteral("INV-%1").arg(i, 7, 10, QLatin1Char('0')).toUtf8();
        const QByteArray when = stamp(start.addSecs(qint64(double(i) * gap))).toUtf8();
        // One draw decides both status and discount: 0 to 14 is refunded (1.5%), 15 to 24 voided
        // (1%), 25 to 74 completed with a discount (5%), and the rest plain completed sales. The
        // ranges do not meet, so a refunded or voided sale has no discount.
        const int roll = int(rng.bounded(1000));
        const char* status = roll < 15 ? "refunded" : roll < 25 ? "voided" : "completed";
        const int lines = 2 + int(rng.bounded(3)); // 2 to 4, three on average
        // Room for the largest number of lines, 4; it has to grow if the draw above does. Two
        // lines of a sale can draw the same product, which is why the top products query counts
        // distinct sales rather than lines.
        int products[4];
        qint64 quantities[4];
        double subtotal = 0;
        for (int l = 0; l < lines; ++l) {
            products[l] = 1 + int(rng.bounded(kProducts));
            quantities[l] = 1 + rng.bounded(3);
            subtotal += price[products[l]] * double(quantities[l]);
        }
        // Integer division groups the sales from 1: sales 1 to 2,000 give shift 1 and sale 2,001
        // gives shift 2. These numbers are used as the shift ids, so they must match the order in
        // which the shifts were inserted.
        const int shiftId = 1 + (i - 1) / kSalesPerShift;
        // The first sale of each shift puts the float in the drawer before its own money, so the
        // event ids within a shift follow the order in which its balance changed.
        if ((i - 1) % kSalesPerShift == 0) {
            balance = 1000;
            drawerEvent(shiftId, "open", 1000, balance, 0, when);
        }
        // The discount is a flat 10. The smallest subtotal is 20, two lines of one unit at 10
        // each, so the total stays positive and the percentage below never divides by zero.
        const bool discounted = roll >= 25 && roll < 75;
        const double discount = discounted ? 10 : 0;
        const double total = subtotal - discount;
        sqlite3_bind_text(sale, 1, number.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(sale, 2, shiftId);
        // The first letter is enough to tell the three statuses apart. A sale to be refunded goes
        // in as completed and is updated once its lines, payment and return are written; a voided
        // one is stored as voided from the start.
        sqlite3_bind_text(sale, 3, status[0] == 'r' ? "completed" : status, -1, SQLITE_STATIC);
        sqlite3_bind_double(sale, 4, subtotal);
        sqlite3_bind_double(sale, 5, discount);
        if (discounted && roll % 2 == 0)
            sqlite3_bind_double(sale, 6, discount / subtotal * 100);
        else
            sqlite3_bind_null(sale, 6); // the till stores no percentage
        sqlite3_bind_double(sale, 7, total);
        sqlite3_bind_int(sale, 8, 1 + int(rng.bounded(2)));
        sqlite3_bind_text(sale, 9, when.constData(), -1, SQLITE_TRANSIENT);
        step(sale);
        // Read straight after the sale is inserted, because the item, payment and drawer inserts
        // that follow each change the connection's last row id.
        const sqlite3_int64 id = sqlite3_last_insert_rowid(db);
        for (int l = 0; l < lines; ++l) {
            sqlite3_bind_int64(item, 1, id);
            sqlite3_bind_int(item, 2, products[l]);
            sqlite3_bind_int64(item, 3, quantities[l]);
            sqlite3_bind_double(item, 4, price[products[l]]);
            sqlite3_bind_double(item, 5, cost[products[l]]);
            step(item);
        }
        // Method 1 is cash, 2 mobile money and 3 card, as the shift totals further down add them
        // up. Only cash moves the drawer.
        const int method = 1 + int(rng.bounded(3));
        sqlite3_bind_int64(pay, 1, id);
        sqlite3_bind_int(pay, 2, method);
        sqlite3_bind_double(pay, 3, total);
        step(pay);
        if (method == 1) {
            balance += total;
            drawerEvent(shiftId, "sale", total, balance, id, when);
            // A voided cash sale goes in and out again, so it leaves two events and an unchanged
            // balance: 1,000, then 1,250 after a sale of 250, then 1,000.
            if (status[0] == 'v') {
                balance -= total;
                drawerEvent(shiftId, "refund", total, balance, id, when);
            }
        }
        if (status[0] == 'r') {
            const QByteArray rn = QStringLiteral("RET-%1").arg(++returns, 5, 10, QLatin1Char('0')).toUtf8();
            sqlite3_bind_text(ret, 1, rn.constData(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int64(ret, 2, id);
            sqlite3_bind_text(ret, 3, when.constData(), -1, SQLITE_TRANSIENT);
            // The refund is the price of one unit of the first line, not the whole sale. Reports
            // therefore count a refunded sale in full and take the return off: a sale of 300 with
            // 50 given back nets 250.
            sqlite3_bind_double(ret, 4, price[products[0]]);
            sqlite3_bind_int(ret, 5, shiftId);
            step(ret);
            sqlite3_bind_int64(refunded, 1, id);
            step(refunded);
        }
        const QByteArray text = QStringLiteral("%1 — %2 (%3 items)")
                                    .arg(QString::fromUtf8(number))
                                    .arg(total, 0, 'f', 2)
                                    .arg(lines)
                                    .toUtf8();
        sqlite3_bind_int(log, 1, 1 + int(rng.bounded(2)));
        sqlite3_bind_int64(log, 2, id);
        sqlite3_bind_text(log, 3, text.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(log, 4, when.constData(), -1, SQLITE_TRANSIENT);
        step(log);
    }
    // SQLite refuses to close a connection that still has open statements, so each one prepared
    // above must be in this list.
    for (sqlite3_stmt* s : {product, stock, shift, sale, item, pay, ret, refunded, drawer, log})
        sqlite3_finalize(s);
    // Closed shifts carry the totals closing computed; the open one its running totals.
    // One pass over the sales; the open shift keeps its running totals (voids and refunds
    // included until it closes).
    exec(db, "CREATE TEMP TABLE shift_totals AS SELECT s.shift_id AS id, SUM(s.total_amount) AS total, "
             "SUM(CASE WHEN sp.payment_method_id = 1 THEN sp.amount ELSE 0 END) AS cash, "
             "SUM(CASE WHEN sp.payment_method_id = 3 THEN sp.amount ELSE 0 END) AS card, "
             "SUM(CASE WHEN sp.payment_method_id = 2 THEN sp.amount ELSE 0 END) AS mobile "
             "FROM sales s JOIN sale_payments sp ON sp.sale_id = s.id JOIN shifts sh ON sh.id = s.shift_id "
             "WHERE s.status = 'completed' OR sh.status = 'open' GROUP BY s.shift_id");
    // The totals come from the sales joined to their payments. Each sale has exactly one payment,
    // so the join does not count a sale's total twice; split payments would need the sums taken
    // apart.
    exec(db, "UPDATE shifts SET total_sales = t.total, cash_sales = t.cash, card_sales = t.card, "
             "mobile_money_sales = t.mobile FROM shift_totals t WHERE t.id = shifts.id");
    // Has to follow the update above, whose cash_sales it reads. The counted cash is short by 0,
    // 0.50 or 1.00 in turn, so the Z report has variances to show: shift 5 gives 5 % 3 = 2 and a
    // variance of -1.00.
    exec(db, "UPDATE shifts SET expected_cash = opening_cash + cash_sales, closing_cash = opening_cash + cash_sales - "
             "(id % 3) * 0.5 WHERE status = 'closed'");
    // ANALYZE runs on the finished data, so the query planner has real table statistics. The
    // checkpoint has to wait for the COMMIT; it moves the whole load from the write-ahead log into
    // the database file and empties the log, so the timings do not read through it.
    exec(db, "COMMIT; ANALYZE; PRAGMA wal_checkpoint(TRUNCATE)");
    sqlite3_close(db);
    // Written last, as the mark of a complete history: main() takes a folder without it as
    // unfinished and generates again.
    QFile pin(dir + QStringLiteral("/now.txt"));
    pin.open(QIODevice::WriteOnly);
    pin.write(end.toUTC().toString(Qt::ISODate).toUtf8());
}

// The work is repeated and its answer is read afterwards from the variables it captured, so each
// run must replace the answer and not add to it. The slowest plain queries pass a smaller number
// of runs.
double medianMs(const std::function<void()>& work, int runs = 11)
{
    return bench::medianMs(work, runs);
}

// Rows of a plain query as text, money to the cent, for comparing answers.
QStringList rows(sqlite3* db, const QString& sql, const QStringList& params = {})
{
    sqlite3_stmt* s = prepare(db, sql.toUtf8().constData());
    // Holds the parameter texts until the statement is finalized, since SQLITE_STATIC makes SQLite
    // read them in place. Growing the vector moves the QByteArray objects but not the characters
    // they point to.
    std::vector<QByteArray> keep;
    for (int i = 0; i < params.size(); ++i) {
        keep.push_back(params.at(i).toUtf8());
        sqlite3_bind_text(s, i + 1, keep.back().constData(), -1, SQLITE_STATIC);
    }
    QStringList out;
    while (sqlite3_step(s) == SQLITE_ROW) {
        QStringList cells;
        for (int c = 0; c < sqlite3_column_count(s); ++c) {
            // Formatting goes by the type of the value, not of the column. That is the reason for
            // the + 0.0 in the queries: a sum over no rows falls back to the integer 0 and would
            // print as "0", while 0.0 prints as "0.00" like the other side.
            if (sqlite3_column_type(s, c) == SQLITE_FLOAT)
                cells << format::decimal(sqlite3_column_double(s, c), 2, false);
            else if (sqlite3_column_type(s, c) == SQLITE_NULL)
                cells << QString();
            else
                cells << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, c)));
        }
        out << cells.join(u'|');
    }
    sqlite3_finalize(s);
    return out;
}

// The same formatting rows() gives to floating-point cells, so an amount from a service and one
// from a plain query become the same text when they agree to the cent.
QString cents(double v)
{
    return format::decimal(v, 2, false);
}

// Reports whose two answers differed; main() turns a count above zero into exit code 1.
int g_different = 0;

// The target is printed for the reader only, and missing it does not fail the run; unequal answers
// do. The factor is plain time over fast time, so 2 ms against 300 ms prints as 150.0x.
void report(const char* what, double fast, double slow, double target, bool equal)
{
    g_different += equal ? 0 : 1;
    std::printf("%-34s %8.2f ms (target <= %4g ms) | plain way %9.2f ms | %6.1fx faster | results %s\n", what, fast,
                target, slow, slow / fast, equal ? "equal" : "DIFFERENT");
    // Shows each line at once even when the output goes to a pipe or a file, as the next plain
    // query can take a while.
    std::fflush(stdout);
}

void showDifference(const char* what, const QStringList& fast, const QStringList& slow)
{
    if (fast == slow)
        return;
    std::printf("  %s: %lld rows vs %lld\n", what, static_cast<long long>(fast.size()),
                static_cast<long long>(slow.size()));
    // Prints up to three rows from the top, the fast answer above the plain one, whether or not
    // the difference lies in them. value() gives an empty string past the end, so lists of unequal
    // length can be walked together.
    for (qsizetype i = 0; i < std::min<qsizetype>(3, std::max(fast.size(), slow.size())); ++i)
        std::printf("    %s\n    %s\n", qPrintable(fast.value(i)), qPrintable(slow.value(i)));
}

} // namespace

int main(int argc, char* argv[])
{
    // The shop's clock: Nairobi, UTC+3, so a day's first three hours are the day before in UTC.
    qputenv("TZ", "Africa/Nairobi");
    // SQLite's 'localtime' uses the C library's time zone, which is not sure to notice a changed
    // TZ by itself. Qt and SQLite must agree on the zone, or the two answers would split the days
    // at different hours.
    tzset();
    QCoreApplication qapp(argc, argv);
    // Exit code 2 means wrong usage, 1 that answers differ or a query did not compile, and 0 that
    // all reports agree.
    if (argc < 2) {
        std::fprintf(stderr, "usage: kovira-bench-reports <cache folder>\n");
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]);
    // The folder has to be the bench's own: if now.txt is not in it, everything it holds is
    // deleted before the history is generated.
    if (!QFileInfo::exists(dir + QStringLiteral("/now.txt"))) {
        QDir(dir).removeRecursively();
        QDir().mkpath(dir);
        QElapsedTimer t;
        t.start();
        std::printf("Generating %d sales over two years into %s (once)…\n", kSales, qPrintable(dir));
        std::fflush(stdout);
        // Ending at 10:00 local today: the day's trade so far is on record.
        const QDateTime end(QDate::currentDate(), QTime(10, 0), QTimeZone::systemTimeZone());
        generate(dir, end);
        std::printf("generated in %.0f s\n", double(t.elapsed()) / 1000);
    }
    QFile pinFile(dir + QStringLiteral("/now.txt"));
    pinFile.open(QIODevice::ReadOnly);
    PinnedClock pinned(QDateTime::fromString(QString::fromUtf8(pinFile.readAll()), Qt::ISODate).toLocalTime());
    // Installed before the services are created, so "today" is the stored last day for them as
    // well as for the parameters of the plain queries, even when the cache is weeks old.
    setClock(&pinned);
    const QString now = days::utcText(kovira::clock().now());
    const QString today = days::today().toString(Qt::ISODate);

    Host host{AppPaths(dir)};
    AppServices app(host);
    app.connection().get();
    DataFacade& db = app.db();
    // The plain queries run on a connection of their own, read-only, so they cannot change the
    // data the services are timed on.
    sqlite3* raw = nullptr;
    sqlite3_open_v2(QFile::encodeName(dir + QStringLiteral("/kovira.db")).constData(), &raw, SQLITE_OPEN_READONLY,
                    nullptr);
    std::printf("At %d sales, %d products; the shop's today is %s (%s UTC):\n", kSales, kProducts, qPrintable(today),
                qPrintable(now));

    {
        DashboardStats s;
        // Has to run before the plain version, which takes the low stock threshold from this
        // result. Both sides then judge stock by the same limit.
        const double fast = medianMs([&] { s = db.getDashboardStats(1); });
        QStringList plain;
        // rows() binds each parameter as text, so the query casts the threshold to an integer.
        // SQLite ranks any text above any number, and without the cast every quantity would pass
        // as below the limit.
        const double slow = medianMs([&] {
            // The same books the plain way: every row's local day worked out, nothing kept.
            plain = rows(
                raw,
                QStringLiteral(
                    "SELECT ROUND((SELECT COALESCE(SUM(total_amount), 0) FROM sales WHERE status IN ('completed', "
                    "'refunded') AND DATE(created_at, 'localtime') = ?1) - (SELECT COALESCE(SUM(refund_amount), 0) "
                    "FROM returns WHERE status = 'completed' AND DATE(return_date, 'localtime') = ?1), 2) + 0.0, "
                    "(SELECT COUNT(*) FROM sales WHERE status IN ('completed', 'refunded') AND DATE(created_at, "
                    "'localtime') = ?1), ROUND((SELECT COALESCE(SUM(s.total_amount - s.tax_amount - COALESCE((SELECT "
                    "SUM(si.quantity * si.cost_price) FROM sale_items si WHERE si.sale_id = s.id), 0)), 0) FROM sales "
                    "s WHERE s.status IN ('completed', 'refunded') AND DATE(s.created_at, 'localtime') = ?1) - "
                    "(SELECT COALESCE(SUM(r.refund_amount - COALESCE((SELECT SUM(ri.tax_amount) FROM return_items ri "
                    "WHERE ri.return_id = r.id), 0) - COALESCE((SELECT SUM(ri.quantity_returned * si.cost_price) "
                    "FROM return_items ri JOIN sale_items si ON si.id = ri.sale_item_id WHERE ri.return_id = r.id "
                    "AND ri.restock = 1), 0)), 0) FROM returns r WHERE r.status = 'completed' AND DATE(r.return_date, "
                    "'localtime') = ?1), 2) + 0.0, (SELECT COUNT(*) FROM products WHERE is_active = 1), (SELECT "
                    "COUNT(*) FROM products p LEFT JOIN inventory i ON i.product_id = p.id WHERE p.is_active = 1 AND "
                    "p.track_inventory = 1 AND COALESCE(i.quantity_on_hand, 0) > 0 AND COALESCE(i.quantity_on_hand, "
                    "0) <= CASE WHEN p.min_stock_level > 0 THEN p.min_stock_level ELSE CAST(?2 AS INTEGER) END), "
                    "(SELECT COUNT(*) FROM "
                    "products p LEFT JOIN inventory i ON i.product_id = p.id WHERE p.is_active = 1 AND "
                    "p.track_inventory = 1 AND COALESCE(i.quantity_on_hand, 0) <= 0)"),
                {today, QString::number(s.lowStockThreshold)});
        });
        // The cells follow the column order of the plain query, amounts through cents() and counts
        // as they are. Profit is sales less cost less refunds: a sale of 300 that cost 225, with
        // 50 given back and nothing restocked, leaves 25.
        const QString mine = QStringLiteral("%1|%2|%3|%4|%5|%6")
                                 .arg(cents(s.totalRevenue))
                                 .arg(s.todayTransactions)
                                 .arg(cents(s.totalProfit))
                                 .arg(s.totalProducts)
                                 .arg(s.lowStock)
                                 .arg(s.outOfStock);
        showDifference("dashboard", {mine}, plain);
        report("getDashboardStats", fast, slow, 50, QStringList{mine} == plain);
        std::printf("  today: %lld sales, revenue %s\n", static_cast<long long>(s.todayTransactions),
                    qPrintable(cents(s.totalRevenue)));
    }
    {
        QList<DayRevenue> days;
        const double fast = medianMs([&] { days = db.getRevenueByDay(14); });
        QStringList plain;
        // Both ends of the range count, so 14 days reach back 13: with today the 14th, the first
        // day is the 1st.
        const QString first = days::today().addDays(-13).toString(Qt::ISODate);
        const double slow = medianMs([&] {
            plain = rows(raw,
                         QStringLiteral("SELECT d, ROUND(SUM(a), 2) + 0.0 FROM (SELECT DATE(created_at, 'localtime') "
                                        "AS d, total_amount AS a FROM sales WHERE status IN ('completed', 'refunded') "
                                        "UNION ALL SELECT DATE(return_date, 'localtime'), -refund_amount FROM returns "
                                        "WHERE status = 'completed') WHERE d BETWEEN ?1 AND ?2 GROUP BY d HAVING "
                                        "ROUND(SUM(a), 2) <> 0 ORDER BY d"),
                         {first, today});
        });
        QStringList mine;
        // The plain query has no row for a day without trade and drops days that net to zero, so
        // zero days are left out here too before comparing.
        for (const DayRevenue& d : days)
            if (d.revenue != 0)
                mine << d.day.toString(Qt::ISODate) + u'|' + cents(d.revenue);
        showDifference("revenue by day", mine, plain);
        report("getRevenueByDay(14)", fast, slow, 50, mine == plain);
    }
    // The history has a single open shift, so the first row is the one wanted.
    const QString xShift = rows(raw, QStringLiteral("SELECT id FROM shifts WHERE status = 'open'")).value(0);
    {
        XReport x;
        const double fast = medianMs([&] { x = db.getXReport(xShift.toLongLong()); });
        QStringList plain;
        // The plain answer is two queries joined into one list: a heading row for the shift, then
        // a row for each payment method. Change given is taken off cash, as it went back to the
        // customer.
        const double slow = medianMs([&] {
            plain = rows(raw,
                         QStringLiteral(
                             "SELECT sh.shift_number, u.full_name, (SELECT COALESCE(SUM(total_amount), 0) FROM sales "
                             "WHERE shift_id = sh.id AND status IN ('completed', 'refunded')) + 0.0, (SELECT COUNT(*) "
                             "FROM sales WHERE shift_id = sh.id AND status IN ('completed', 'refunded')), (SELECT "
                             "COALESCE(SUM(refund_amount), 0) FROM returns WHERE shift_id = sh.id AND status = "
                             "'completed') + 0.0, (SELECT balance_after FROM cash_drawer_events WHERE shift_id = sh.id "
                             "ORDER BY id DESC LIMIT 1) + 0.0 FROM shifts sh JOIN users u ON u.id = sh.user_id WHERE "
                             "sh.id = ?1"),
                         {xShift}) +
                    rows(raw,
                         QStringLiteral("SELECT pm.name, SUM(sp.amount) - CASE WHEN pm.type = 'cash' THEN (SELECT "
                                        "COALESCE(SUM(s2.change_given), 0) FROM sales s2 WHERE s2.shift_id = ?1 AND "
                                        "s2.status IN ('completed', 'refunded')) ELSE 0 END + 0.0, COUNT(DISTINCT "
                                        "sp.sale_id) FROM sale_payments sp JOIN payment_methods pm ON pm.id = "
                                        "sp.payment_method_id JOIN sales s ON s.id = sp.sale_id WHERE s.shift_id = ?1 "
                                        "AND s.status IN ('completed', 'refunded') GROUP BY pm.id ORDER BY 2 DESC, "
                                        "pm.name"),
                         {xShift});
        });
        // The expected drawer is checked against the balance after the shift's last cash event, so
        // it tests the float, the cash sales and the voids together.
        QStringList mine{QStringLiteral("%1|%2|%3|%4|%5|%6")
                             .arg(x.shift_number, x.cashier_name, cents(x.sales.gross))
                             .arg(x.sales.transactions)
                             .arg(cents(x.sales.returns), cents(x.drawer.expected))};
        // The order is part of the comparison: the lines must come largest amount first, with ties
        // by name, as the plain query sorts them.
        for (const ledger::MethodLine& p : x.sales.kept)
            mine << QStringLiteral("%1|%2|%3").arg(p.method, cents(p.amount)).arg(p.count);
        showDifference("X report", mine, plain);
        report("getXReport (2,000-sale shift)", fast, slow, 50, mine == plain);
    }
    {
        QList<ZReportRow> z;
        const double fast = medianMs([&] { z = db.getZReport(30); });
        QStringList plain;
        const double slow = medianMs(
            [&] {
                plain = rows(raw, QStringLiteral(
                                      "SELECT sh.shift_number, u.full_name, COALESCE(SUM(s.total_amount), 0) + 0.0, "
                                      "sh.closing_cash - sh.expected_cash + 0.0, COUNT(s.id), (SELECT "
                                      "COALESCE(SUM(refund_amount), 0) FROM returns WHERE shift_id = sh.id AND status "
                                      "= 'completed') + 0.0 FROM shifts sh JOIN users u ON u.id = sh.user_id LEFT JOIN "
                                      "sales s ON s.shift_id = sh.id AND s.status IN ('completed', 'refunded') WHERE "
                                      "sh.status = 'closed' GROUP BY sh.id ORDER BY sh.opened_at DESC, sh.id DESC "
                                      "LIMIT 30"));
            },
            5);
        QStringList mine;
        // A missing variance would show as 0.00 here but as an empty cell in the plain answer. The
        // two agree because generate() gives each closed shift both its counted and its expected
        // cash. The newest closed shift, 499, shows -0.50.
        for (const ZReportRow& r : z)
            mine << QStringLiteral("%1|%2|%3|%4|%5|%6")
                        .arg(r.shift_number, r.cashier_name, cents(r.total_sales), cents(r.variance.value_or(0)))
                        .arg(r.total_transactions)
                        .arg(cents(r.total_refunds));
        showDifference("Z report", mine, plain);
        report("getZReport(30)", fast, slow, 50, mine == plain);
    }
    {
        QList<LowStockRow> low;
        const double fast = medianMs([&] { low = db.getLowStockReport(); });
        QStringList plain;
        const double slow = medianMs([&] {
            plain = rows(
                raw,
                QStringLiteral("SELECT id, CASE WHEN q <= 0 THEN 'critical' WHEN q <= lim THEN 'low' ELSE "
                               "'warning' END, a FROM (SELECT p.id, p.name, COALESCE(i.quantity_on_hand, "
                               "0) AS q, COALESCE(i.quantity_available, 0) AS a, p.reorder_point, CASE WHEN "
                               "p.min_stock_level > 0 THEN p.min_stock_level ELSE CAST(?1 AS INTEGER) END AS lim FROM "
                               "products p LEFT JOIN inventory i ON i.product_id = p.id WHERE p.is_active = "
                               "1 AND p.track_inventory = 1) WHERE q <= MAX(lim, reorder_point) ORDER BY "
                               "CASE WHEN q <= 0 THEN 0 WHEN q <= lim THEN 1 ELSE 2 END, q, name, id"),
                QStringList{QString::number(db.getDashboardStats(1).lowStockThreshold)});
        });
        // The level is judged on the quantity on hand, while the last cell is the quantity
        // available. Row order is compared as well: worst level first, then quantity, name and id.
        QStringList mine;
        for (const LowStockRow& r : low)
            mine << QStringLiteral("%1|%2|%3").arg(r.product_id).arg(r.alert_level).arg(r.quantity_available);
        showDifference("low stock", mine, plain);
        report("getLowStockReport", fast, slow, 50, mine == plain);
    }
    {
        QList<TopProductRow> top;
        const double fast = medianMs([&] { top = db.getTopProductsReport(50); });
        // The view as written, with its "now" the history's end.
        QStringList plain;
        // The last 30 days are counted back from the exact moment, not from midnight: with now at
        // 07:00 UTC, a sale counts from 07:00 UTC thirty days earlier. This query reads every sale
        // line, so it is run only 3 times.
        const double slow = medianMs(
            [&] {
                plain =
                    rows(raw,
                         QStringLiteral(
                             "SELECT p.id, COUNT(DISTINCT si.sale_id), SUM(si.quantity) - COALESCE((SELECT "
                             "SUM(ri.quantity_returned) FROM return_items ri WHERE ri.product_id = p.id), 0), "
                             "SUM(si.line_total) - COALESCE((SELECT SUM(ri.refund_amount) FROM return_items ri WHERE "
                             "ri.product_id = p.id), 0) + 0.0 AS revenue, ROUND(AVG(si.unit_price), 2) + 0.0, "
                             "COALESCE(SUM(CASE WHEN s.sale_date >= datetime(?1, '-30 days') THEN si.quantity ELSE 0 "
                             "END), 0) - COALESCE((SELECT SUM(ri.quantity_returned) FROM return_items ri JOIN returns "
                             "r ON r.id = ri.return_id WHERE ri.product_id = p.id AND r.return_date >= datetime(?1, "
                             "'-30 days')), 0) AS recent FROM sale_items si JOIN products p ON p.id = si.product_id "
                             "JOIN sales s ON s.id = si.sale_id WHERE s.status IN ('completed', 'refunded') GROUP BY "
                             "p.id ORDER BY revenue DESC, p.id LIMIT 50"),
                         {now});
            },
            3);
        QStringList mine;
        for (const TopProductRow& r : top)
            mine << QStringLiteral("%1|%2|%3|%4|%5|%6")
                        .arg(r.product_id)
                        .arg(r.times_sold)
                        .arg(r.total_quantity_sold)
                        .arg(cents(r.total_revenue), cents(r.average_selling_price))
                        .arg(r.quantity_sold_last_30_days);
        showDifference("top products", mine, plain);
        report("getTopProductsReport(50)", fast, slow, 500, mine == plain);
    }
    {
        // With both ends included this covers 31 dates. The query takes the date without
        // 'localtime', so these are UTC days: a void at 01:30 in Nairobi on the 10th is stored as
        // 22:30 on the 9th and belongs to the 9th.
        const QString from = days::today().addDays(-30).toString(Qt::ISODate);
        QList<ExceptionEntry> list;
        const double fast = medianMs([&] { list = db.getAuditLog(from, today); });
        QStringList plain;
        const double slow = medianMs([&] {
            plain = rows(raw,
                         QStringLiteral(
                             "SELECT * FROM (SELECT 'refund' AS type, r.return_number AS ref, r.return_date AS d, "
                             "r.refund_amount + 0.0 FROM returns r JOIN sales s ON s.id = r.sale_id WHERE r.status = "
                             "'completed' AND DATE(r.return_date) BETWEEN ?1 AND ?2 UNION ALL SELECT 'void', "
                             "sale_number, sale_date, total_amount + 0.0 FROM sales WHERE status = 'voided' AND "
                             "DATE(sale_date) BETWEEN ?1 AND ?2 UNION ALL SELECT 'discount', sale_number, sale_date, "
                             "discount_amount + 0.0 FROM sales WHERE status = 'completed' AND discount_amount > 0 AND "
                             "DATE(sale_date) BETWEEN ?1 AND ?2) ORDER BY d DESC, type, ref"),
                         {from, today});
        });
        // Puts the service's list in the order of the plain query, newest first, then type, then
        // reference, so entries of the same second cannot make equal answers look different. It
        // runs after the timing and is not part of it.
        std::stable_sort(list.begin(), list.end(), [](const ExceptionEntry& a, const ExceptionEntry& b) {
            return a.date != b.date ? a.date > b.date
                                    : (a.type != b.type ? a.type < b.type : a.reference < b.reference);
        });
        QStringList mine;
        for (const ExceptionEntry& e : list)
            mine << QStringLiteral("%1|%2|%3|%4").arg(e.type, e.reference, e.date, cents(e.amount));
        showDifference("exceptions", mine, plain);
        report("getAuditLog (30 days)", fast, slow, 50, mine == plain);
        std::printf("  %lld refunds, voids and discounts in the period\n", static_cast<long long>(list.size()));
    }
    {
        AuditLogFilter f;
        f.from = days::today().addDays(-7).toString(Qt::ISODate);
        f.to = today;
        // Eight dates hold roughly ten thousand entries, so the limit does cut the list.
        f.limit = 500;
        QList<AuditLogRecord> logs;
        const double fast = medianMs([&] { logs = app.auditService().getLogs(f); });
        QStringList plain;
        const double slow = medianMs([&] {
            plain = rows(raw,
                         QStringLiteral("SELECT al.id FROM activity_logs al LEFT JOIN users u ON u.id = al.user_id "
                                        "WHERE date(al.created_at) >= ?1 AND date(al.created_at) <= ?2 ORDER BY "
                                        "al.created_at DESC, al.id DESC LIMIT 500"),
                         {f.from, f.to});
        });
        // Only the ids are compared, which checks that the same 500 entries were picked and that
        // they come in the same order.
        QStringList mine;
        for (const AuditLogRecord& r : logs)
            mine << QString::number(r.id);
        showDifference("logs", mine, plain);
        report("getLogs (7 days, 500 entries)", fast, slow, 50, mine == plain);
    }
    sqlite3_close(raw);
    // The pinned clock is a local of main(), so it must stop being the program's clock before it
    // goes out of scope.
    setClock(nullptr);
    if (g_different) {
        std::printf("%d report(s) differ from the plain way\n", g_different);
        return 1;
    }
    return 0;
}
