// The owner's figures: today is the shop's local day, a refund or void lands where an owner
// checking the till expects it, the best sellers' running totals never drift from the sales,
// and the exceptions list and action catalogue read as documented.
#include "support/fixtures.h"
#include "support/test_clock.h"

#include "app/audit/audit_actions.h"
#include "app/common/formatters.h"
#include "app/reports/report_service.h"
#include "app/reports/report_text.h"
#include "app/sales/refund_service.h"
#include "host/error.h"

#include <QTest>
#include <QTimeZone>

using namespace kovira;

namespace {

// Tuesday 15 December 2026, 10:00 in Nairobi (07:00 UTC).
const QDateTime kNow(QDate(2026, 12, 15), QTime(10, 0), QTimeZone(QByteArrayLiteral("Africa/Nairobi")));

} // namespace

// Checks the reporting queries against a temporary shop whose clock stands at kNow. Some tests
// write rows with plain SQL, where exact UTC timestamps or odd stock states matter; others ring
// up, refund, void and close through the real services, so that the figures come from the same
// writes a till makes. Each test gets a new database, and the SQL relies on that: literal ids such
// as sale 1 or product 2 are simply the insertion order. Slots ending in _data supply the rows for
// the slot of the same name, and the private helpers build carts, sales and refunds or recompute
// the expected best sellers.
class TestReports : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and again before each data row, so rows never
    // see each other's sales. The full name given here, "Cash Ier", is what the reports later show
    // as the cashier.
    void init()
    {
        // The clock is made before the host and released after it, so the host never outlives the
        // clock.
        m_clock = std::make_unique<TestClock>(kNow);
        m_t = std::make_unique<TempHost>();
        m_user = fixtures::addUser(*m_t, {QStringLiteral("cash"), QStringLiteral("Cash Ier"), QStringLiteral("owner")});
    }
    void cleanup()
    {
        // The host goes first, the reverse of init, while the clock still exists.
        m_t.reset();
        m_clock.reset();
    }

    // Rows give created_at in UTC, while the shop's day is Nairobi's, three hours ahead. The 15th
    // therefore runs from 21:00 UTC on the 14th up to, but not including, 21:00 UTC on the 15th,
    // and the three rows after the empty one sit on either side of those edges.
    void dashboard_data()
    {
        QTest::addColumn<QString>("setup"); // statements separated by ";"
        QTest::addColumn<QString>("expected");
        // Shared start of an INSERT; a row appends one or more value tuples, and may add further
        // statements after a semicolon.
        const QString sale =
            QStringLiteral("INSERT INTO sales (sale_number, status, total_amount, created_at) VALUES ");
        // An empty shop must give zeros and two empty lists, not missing figures. This row names
        // all six figures, so it also pins the layout that dashboard() builds.
        QTest::newRow("nothing at all") << QString() << "revenue=0 n=0 profit=0 products=0 low=0 out=0 | out: | low:";
        QTest::newRow("21:30 UTC yesterday is this morning in Nairobi")
            << sale + QStringLiteral("('A', 'completed', 100, '2026-12-14 21:30:00')") << "revenue=100 n=1 profit=100";
        QTest::newRow("20:59 UTC yesterday was yesterday evening")
            << sale + QStringLiteral("('A', 'completed', 100, '2026-12-14 20:59:59')") << "revenue=0 n=0 profit=0";
        QTest::newRow("21:00 UTC today is tomorrow")
            << sale + QStringLiteral("('A', 'completed', 100, '2026-12-15 21:00:00')") << "revenue=0 n=0";
        // C and D bring in 30 + 40 = 70, and the two returns made today take 100 + 15, so revenue
        // is 70 - 115 = -45. A was sold on the 14th, so it is not among today's two transactions
        // although its return lowers today's revenue. The negative result is intended and must not
        // be clamped to 0.
        QTest::newRow("a sale counts where it was made, its return where that was made, a void nowhere")
            << sale +
                   QStringLiteral(
                       "('A', 'refunded', 100, '2026-12-14 06:00:00'), ('B', 'voided', 50, '2026-12-15 06:00:00'), "
                       "('C', 'completed', 30, '2026-12-15 06:00:00'), ('D', 'completed', 40, '2026-12-15 06:00:00'); "
                       "INSERT INTO returns (return_number, sale_id, reason, refund_amount, return_date) VALUES "
                       "('RET-1', 1, 'x', 100, '2026-12-15 07:00:00'), ('RET-2', 4, 'x', 15, '2026-12-15 07:00:00')")
            << "revenue=-45 n=2";
        // 116 less 16 tax leaves 100, and two pens at a cost of 30 take 60, which gives 40. The
        // third pen has a NULL cost; it must count as 0, since a NULL let through the sum's
        // arithmetic could swallow the line or the whole figure.
        QTest::newRow("profit takes the tax and the items' cost, a line without one costs nothing")
            << "INSERT INTO sales (sale_number, status, total_amount, tax_amount, created_at) VALUES ('A', "
               "'completed', 116, 16, '2026-12-15 06:00:00'); INSERT INTO products (sku, name, selling_price) "
               "VALUES ('P', 'Pen', 50); INSERT INTO sale_items (sale_id, product_id, product_name, quantity, "
               "unit_price, cost_price) VALUES (1, 1, 'Pen', 2, 50, 30), (1, 1, 'Pen', 1, 0, NULL)"
            << "revenue=116 n=1 profit=40";
        // Tracked three is low because a minimum of 0 falls back to the shop's threshold, which
        // eleven is above. Own minimum 2 holds 3 and is fine, although 3 is low for a product
        // without its own minimum. A product that is out is not counted as low as well, and the
        // lists come in name order, so Negative at -2 stands after Empty at 0. The untracked
        // product still counts among the 8.
        QTest::newRow("stock: one rule, tracked only; a product's own minimum first; no row and below 0 are out")
            << "INSERT INTO products (sku, name, track_inventory, min_stock_level, selling_price) VALUES ('A', "
               "'Tracked three', 1, 0, 1), ('B', 'Loose three', 0, 0, 1), ('C', 'Never stocked', 1, 0, 1), ('D', "
               "'Empty', 1, 0, 1), ('E', 'Plenty', 1, 0, 1), ('F', 'Negative', 1, 0, 1), ('G', 'Own minimum 2', 1, 2, "
               "1), ('H', 'Eleven', 1, 0, 1); "
               "INSERT INTO inventory (product_id, quantity_on_hand) VALUES (1, 3), (2, 3), (4, 0), (5, 60), (6, -2), "
               "(7, 3), (8, 11)"
            << "products=8 low=1 out=3 | out: Empty 0, Negative -2, Never stocked 0 | low: Tracked three 3";
        // The product has 0 on hand and would be listed as out if it were active, so the row shows
        // that retirement takes it out of the product count and the alerts alike.
        QTest::newRow("retired products are left out") << "INSERT INTO products (sku, name, is_active, selling_price) "
                                                          "VALUES ('A', 'Old', 0, 1); INSERT INTO inventory "
                                                          "(product_id, quantity_on_hand) VALUES (1, 0)"
                                                       << "products=0 low=0 out=0 | out: | low:";
    }
    void dashboard()
    {
        // The setup text is cut at each semicolon, so a row must not use one inside a quoted
        // value.
        QFETCH(QString, setup);
        QFETCH(QString, expected);
        for (const QString& statement : setup.split(u';', Qt::SkipEmptyParts))
            m_t->db().execute(statement);
        DataFacade& db = m_t->app().db();
        const DashboardStats s = db.getDashboardStats(m_user);
        const StockAlerts alerts = db.getStockAlerts();
        // Joins the alerts in the order they were returned, which makes the comparison below a
        // check of the sorting too.
        auto names = [](const QList<StockAlert>& list) {
            QStringList out;
            for (const StockAlert& a : list)
                out << QStringLiteral("%1 %2").arg(a.name).arg(a.quantity);
            return out.join(QStringLiteral(", "));
        };
        // Figures are written as name=value without inner spaces so that they can be split into
        // whole words afterwards. Whole amounts print without decimals, so 100.0 reads "100". The
        // two name lists go in through one arg() call, so a percent sign in a product name could
        // not be taken for a placeholder.
        const QString actual = QStringLiteral("revenue=%1 n=%2 profit=%3 products=%4 low=%5 out=%6 | out: %7 | low: %8")
                                   .arg(s.totalRevenue)
                                   .arg(s.todayTransactions)
                                   .arg(s.totalProfit)
                                   .arg(s.totalProducts)
                                   .arg(s.lowStock)
                                   .arg(s.outOfStock)
                                   .arg(names(alerts.out), names(alerts.low));
        // Each row names the figures it is about; the alert lists, when given, are compared whole.
        const QStringList figures = actual.section(u'|', 0, 0).split(u' ', Qt::SkipEmptyParts);
        // The match is on a whole word, so "n=1" is not satisfied by "n=10". Figures a row leaves
        // out are not checked at all.
        for (const QString& figure : expected.section(u'|', 0, 0).split(u' ', Qt::SkipEmptyParts))
            QVERIFY2(figures.contains(figure), qPrintable(actual + QStringLiteral(" lacks ") + figure));
        // simplified() evens out the spaces: an empty list leaves "out:  | low: " with a double
        // space and a trailing one, which becomes "out: | low:" as the rows spell it.
        if (expected.contains(u'|'))
            QCOMPARE(actual.section(u'|', 1).simplified(), expected.section(u'|', 1).simplified());
    }

    void revenueByLocalDay()
    {
        // A and B are one second apart, on either side of local midnight between the 1st and the
        // 2nd. E has the status refunded but no row in returns, so its 5 stays in the revenue:
        // money is taken off by return rows, not by the sale's status.
        m_t->db().execute(QStringLiteral(
            "INSERT INTO sales (sale_number, status, total_amount, created_at) VALUES "
            "('A', 'completed', 10, '2026-12-01 20:59:59'), ('B', 'completed', 20, '2026-12-01 21:00:00'), "
            "('C', 'completed', 40, '2026-12-14 21:30:00'), ('D', 'voided', 80, '2026-12-15 06:00:00'), "
            "('E', 'refunded', 5, '2026-12-15 06:00:00')"));
        // B's return, made on the 15th, counts on the 15th.
        m_t->db().execute(QStringLiteral("INSERT INTO returns (return_number, sale_id, reason, refund_amount, "
                                         "return_date) VALUES ('RET-1', 2, 'x', 12.5, '2026-12-15 08:00:00')"));
        // Fourteen days counting today, so 2 to 15 December, oldest first. Days without sales
        // still get an entry, which is why the size is exact.
        const QList<DayRevenue> days = m_t->app().db().getRevenueByDay(14);
        QCOMPARE(days.size(), 14);
        QCOMPARE(days.first().day, QDate(2026, 12, 2));
        QCOMPARE(days.first().revenue, 20.0); // 00:00 local on the 2nd; A was the 1st
        QCOMPARE(days.last().day, QDate(2026, 12, 15));
        // C at 21:30 UTC on the 14th is 00:30 on the 15th here, so the day holds 40 + 5 - 12.5 =
        // 32.5. The voided D adds nothing.
        QCOMPARE(days.last().revenue, 32.5);
        double sum = 0;
        for (const DayRevenue& d : days)
            sum += d.revenue;
        // 20 + 32.5 = 52.5, so the twelve days between add up to nothing and A has not slipped
        // into the window.
        QCOMPARE(sum, 52.5);
    }

    // A float of 500 and a cash sale of 100: the drawer should hold 600 whatever the customer
    // handed over, since only the cash kept counts.
    void xReportCash_data()
    {
        QTest::addColumn<double>("tendered");
        QTest::newRow("exact cash") << 100.0;
        QTest::newRow("200 with 100 change") << 200.0;
    }
    void xReportCash()
    {
        QFETCH(double, tendered);
        // The second argument is the opening float, 500, which the expected drawer starts from.
        const qint64 shift = m_t->app().shiftService().openShift(m_user, 500).id;
        // In the second row 200 is tendered for a price of 100. The assertions are the same for
        // both rows, so any figure built on the tendered amount would fail there.
        sell(shift, 100, {{QStringLiteral("cash"), tendered}});
        const XReport x = m_t->app().db().getXReport(shift);
        QVERIFY(x.found);
        QCOMPARE(x.cashier_name, QStringLiteral("Cash Ier"));
        QCOMPARE(x.drawer.cashSales, 100.0);
        QCOMPARE(x.drawer.expected, 600.0);
        // The drawer's separate lines must add up to the expected cash it states, so that the
        // printed breakdown can be summed by hand.
        QCOMPARE(x.drawer.linesTotal(), 600.0);
        QVERIFY(!x.drawer.variance()); // nothing counted mid-shift
        QCOMPARE(x.sales.transactions, 1);
        QCOMPARE(x.sales.kept.size(), 1);
        // The payment was entered as "cash"; the report gives the method its display form.
        QCOMPARE(x.sales.kept.first().method, QStringLiteral("Cash"));
        QCOMPARE(x.sales.kept.first().amount, 100.0); // what was kept, whatever was handed over
        Q_UNUSED(tendered);
    }

    // Refunds and voids during a shift, read live and after closing.
    void refundsAndVoidsAcrossTheShift()
    {
        ShiftService& shifts = m_t->app().shiftService();
        // With a float of 0, the drawer figures below come from sales and voids alone.
        const qint64 shift = shifts.openShift(m_user, 0).id;
        const qint64 kept = sell(shift, 100, {{QStringLiteral("cash"), 100}});
        // Three units at 100 paid by card, of which one is refunded below. Partial on purpose: it
        // tells a report that subtracts the units returned from one that drops the whole sale.
        const qint64 refunded = sell(shift, 100, {{QStringLiteral("card"), 300}}, 3);
        const qint64 voided = sell(shift, 50, {{QStringLiteral("cash"), 50}});
        Q_UNUSED(kept);
        RefundRequest r;
        r.sale_id = refunded;
        r.reason = QStringLiteral("Damaged");
        // Sends the money back the way it came, here to the card, so the refund must leave the
        // cash drawer alone.
        r.refund_method = QStringLiteral("original_payment");
        r.items = {refundOne(refunded)}; // 100 of the 300
        r.processed_by = m_user;
        r.shift_id = shift;
        m_t->app().refundService().processRefund(r);
        m_t->app().refundService().voidSale(voided, QStringLiteral("Wrong item"), m_user, shift);

        // Live: the refunded sale still counts as sold and its return apart; the void counts nowhere.
        XReport x = m_t->app().db().getXReport(shift);
        // 100 in cash plus the full 300 by card. The voided 50 is in neither the gross nor the
        // count of 2.
        QCOMPARE(x.sales.gross, 400.0);
        QCOMPARE(x.sales.transactions, 2);
        QCOMPARE(x.sales.returns, 100.0); // the units returned, not the whole sale
        QCOMPARE(x.sales.net(), 300.0);
        QStringList lines;
        // Takings first, then refunds, each as method, amount and number of payments. The card
        // shows 300 taken and 100 returned as separate lines and is not netted to 200.
        for (const ledger::MethodLine& m : x.sales.kept + x.sales.refunds)
            lines << QStringLiteral("%1 %2 %3").arg(m.method).arg(m.amount).arg(m.count);
        QCOMPARE(lines, (QStringList{QStringLiteral("Card 300 1"), QStringLiteral("Cash 100 1"),
                                     QStringLiteral("Card 100 1")})); // back to the card
        QCOMPARE(x.drawer.cashSales, 150.0);                          // the void's 50 came in…
        QCOMPARE(x.drawer.voidRefunds, 50.0);                         // …and went back out
        // 0 float + 150 cash in - 50 back out for the void = 100. Unlike the sales figures, the
        // drawer records both movements of the void, since the cash really passed through it.
        QCOMPARE(x.drawer.expected, 100.0);
        QCOMPARE(x.drawer.linesTotal(), x.drawer.expected);

        // Counts 99.5 against the expected 100, half a shilling short, so the variance is counted
        // less expected and negative when cash is lacking.
        shifts.closeShift(shift, 99.5, m_user);
        // The closed shift's totals must equal those read live above; closing may not change what
        // counts as a sale or a return.
        const QList<ZReportRow> z = m_t->app().db().getZReport();
        QCOMPARE(z.size(), 1);
        QCOMPARE(z.first().total_sales, 400.0);
        QCOMPARE(z.first().total_transactions, 2);
        QCOMPARE(z.first().total_refunds, 100.0);
        QCOMPARE(z.first().net_sales, 300.0);
        // The variance is optional and is dereferenced here because a closed shift has a count.
        QCOMPARE(*z.first().variance, -0.5);
        QCOMPARE(z.first().cashier_name, QStringLiteral("Cash Ier"));
        // The X report can still be read by shift id after closing, and now carries the counted
        // cash that was absent mid-shift.
        const XReport closed = m_t->app().db().getXReport(shift);
        QCOMPARE(*closed.drawer.counted, 99.5);
        QCOMPARE(*closed.drawer.variance(), -0.5); // the same number as the Z list and the Shifts screen
        QCOMPARE(*shifts.getShiftById(shift)->variance(), -0.5);
        // An id without a shift answers found = false and does not throw, so callers have to test
        // found before using the figures.
        QVERIFY(!m_t->app().db().getXReport(999).found);
    }

    // Half a shilling off still passes while a whole one does not, in shortage and excess alike.
    // The crumb row shows that the sign follows the rounded amount: -0.001 rounds to zero and
    // reads "+KES 0.00", never "-0.00".
    void varianceTones_data()
    {
        QTest::addColumn<double>("variance");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("tone");
        QTest::newRow("half short") << -0.5 << "KES -0.50"
                                    << "success";
        QTest::newRow("one short") << -1.0 << "KES -1.00"
                                   << "danger";
        QTest::newRow("even") << 0.0 << "+KES 0.00"
                              << "success";
        QTest::newRow("a rounding crumb short") << -0.001 << "+KES 0.00"
                                                << "success";
        QTest::newRow("two over") << 2.0 << "+KES 2.00"
                                  << "danger";
    }
    void varianceTones()
    {
        QFETCH(double, variance);
        QFETCH(QString, text);
        QFETCH(QString, tone);
        // The formatter is passed in as a function, so signedMoney adds the sign without knowing
        // the currency.
        QCOMPARE(reports::signedMoney(variance, money), text);
        // The caller chooses the tone for a variance that is too large; one within tolerance gives
        // "success" whatever is passed.
        QCOMPARE(reports::varianceTone(variance, QStringLiteral("danger")), tone);
    }

    void lowStockReport()
    {
        // The levels compare stock with two limits. Two left is at or under the minimum of 5, so
        // low; eight is above it but within the reorder point of 10, so warning; fifty passes
        // both. A product without an inventory row counts as 0 and is critical, and a NULL
        // category reads "Uncategorised". The untracked one stays out although it has 0.
        m_t->db().execute(QStringLiteral(
            "INSERT INTO products (sku, name, min_stock_level, reorder_point, category_id, track_inventory, "
            "selling_price) VALUES ('A', 'No row', 5, 0, NULL, 1, 1), ('B', 'Two left', 5, 10, 1, 1, 1), "
            "('C', 'Eight left', 5, 10, 1, 1, 1), ('D', 'Plenty', 5, 10, 1, 1, 1), ('E', 'Untracked', 5, 10, 1, 0, "
            "1)"));
        m_t->db().execute(QStringLiteral("INSERT INTO inventory (product_id, quantity_on_hand) VALUES (2, 2), (3, 8), "
                                         "(4, 50), (5, 0)"));
        QStringList got;
        // The rows are joined as they arrive, so the order, the most urgent first, is part of what
        // is checked.
        for (const LowStockRow& r : m_t->app().db().getLowStockReport())
            got << QStringLiteral("%1:%2:%3:%4").arg(r.name, r.alert_level, r.category_name).arg(r.quantity_available);
        QCOMPARE(got.join(u' '), QStringLiteral("No row:critical:Uncategorised:0 Two left:low:General:2 "
                                                "Eight left:warning:General:8"));
    }

    // The best sellers come from running totals kept by the sale, refund and void themselves:
    // after each they must equal what the sale lines say.
    void topProductsFollowTheSales()
    {
        ShiftService& shifts = m_t->app().shiftService();
        const qint64 shift = shifts.openShift(m_user, 0).id;
        // The prices are chosen so that revenue ranks Book, Pen, Ink without ties at the end, and
        // 8.12 brings cents into the running totals: four inks make 32.48.
        const qint64 pen = fixtures::addProduct(*m_t, QStringLiteral("Pen"), QString(), 20, 100);
        const qint64 book = fixtures::addProduct(*m_t, QStringLiteral("Book"), QString(), 150, 100);
        const qint64 ink = fixtures::addProduct(*m_t, QStringLiteral("Ink"), QString(), 8.12, 100);
        SaleService& sales = m_t->app().saleService();
        const Settings settings = m_t->app().db().getSettings();
        // Rings a cash sale on the shared shift and answers its id. The amount paid has to cover
        // the lines and may exceed them, as 60 does for 52.48.
        auto ring = [&](const QList<CartLine>& lines, double paid) {
            return sales.completeSale(lines, 1, {{QStringLiteral("cash"), paid}}, settings, shift, m_user).sale.id;
        };
        ring({line(pen, 3), line(book, 1)}, 210);
        const qint64 second = ring({line(pen, 1), line(ink, 4)}, 60);
        const qint64 third = ring({line(book, 2)}, 300);
        // An old sale outside the last 30 days.
        m_t->db().execute(QStringLiteral("UPDATE sales SET sale_date = '2026-10-01 10:00:00' WHERE id = 1"));
        // Checked after each step, so a failure shows whether the sale, the void or the refund let
        // the totals drift. This first check also covers the moved date, which must leave the
        // all-time columns as they are and empty the first sale out of the 30-day one.
        compareWithLines();
        m_t->app().refundService().voidSale(third, QStringLiteral("Wrong item"), m_user, shift);
        compareWithLines();
        RefundRequest r;
        r.sale_id = second;
        r.reason = QStringLiteral("Dry");
        // Sale two's first line is the pen, so one pen comes back and the ink on the same sale is
        // untouched.
        r.items = {refundOne(second)};
        r.processed_by = m_user;
        r.shift_id = shift;
        m_t->app().refundService().processRefund(r);
        compareWithLines();
        const QList<TopProductRow> top = m_t->app().db().getTopProductsReport(50);
        QCOMPARE(top.size(), 3); // the partly returned sale's ink still sold
        // Ranking is by revenue, not units: Book keeps 150 from one copy, ahead of Pen with 4 x 20
        // - 20 = 60 and Ink with 32.48.
        QCOMPARE(top.first().name, QStringLiteral("Book"));
        // Book's remaining copy was sold in October, and the two recent ones were voided. A
        // product with no recent sales still stays in the list.
        QCOMPARE(top.first().quantity_sold_last_30_days, 0);
        QCOMPARE(top.at(1).name, QStringLiteral("Pen"));
        // Counts the sales the pen appeared in. Returning a unit lowers the quantity but not this.
        QCOMPARE(top.at(1).times_sold, 2);
        QCOMPARE(top.at(1).total_quantity_sold, 3); // 3 + 1 sold, 1 back
        QCOMPARE(top.at(1).category_name, QStringLiteral("General"));
    }

    void exceptionsList()
    {
        const qint64 shift = m_t->app().shiftService().openShift(m_user, 0).id;
        const qint64 refunded = sell(shift, 300, {{QStringLiteral("cash"), 300}});
        const qint64 voided = sell(shift, 75.5, {{QStringLiteral("card"), 75.5}});
        RefundRequest r;
        r.sale_id = refunded;
        r.reason = QStringLiteral("Damaged");
        r.items = {refundOne(refunded)};
        r.processed_by = m_user;
        r.shift_id = shift;
        m_t->app().refundService().processRefund(r);
        m_t->app().refundService().voidSale(voided, QStringLiteral("Wrong item"), m_user, shift);
        // A discounted sale (no stored percentage) with no user on record, and one outside the period.
        m_t->db().execute(QStringLiteral(
            "INSERT INTO sales (sale_number, status, subtotal, total_amount, discount_amount, discount_percentage, "
            "served_by, sale_date) VALUES ('INV-D1', 'completed', 70, 60, 10, NULL, NULL, '2026-12-15 06:00:00'), "
            "('INV-D2', 'completed', 100, 90, 12.5, 12.25, NULL, '2026-11-01 06:00:00')"));
        // Together with the discount at 06:00, the refund at 05:00 and the void at 04:00 give the
        // entries distinct times, so the newest-first order is certain.
        m_t->db().execute(QStringLiteral("UPDATE returns SET return_date = '2026-12-15 05:00:00'"));
        m_t->db().execute(QStringLiteral("UPDATE sales SET sale_date = '2026-12-15 04:00:00' WHERE id = $1"), {voided});

        // Both bounds are inclusive dates; the same day twice means that one day.
        const QList<ExceptionEntry> list =
            m_t->app().db().getAuditLog(QStringLiteral("2026-12-15"), QStringLiteral("2026-12-15"));
        QStringList got;
        for (const ExceptionEntry& e : list)
            got << QStringLiteral("%1|%2|%3|%4|%5").arg(e.type, e.reference, e.detail, e.served_by).arg(e.amount);
        QCOMPARE(got, (QStringList{
                          QStringLiteral("discount|INV-D1|14.3% discount on INV-D1|Unknown|10"),
                          QStringLiteral("refund|RET-00001|Refund for sale INV-00001 — Damaged|Cash Ier|300"),
                          QStringLiteral("void|INV-00002|Voided sale|Cash Ier|75.5"),
                      }));
        // Without bounds the whole history is listed, so November's discount joins as the fourth
        // and oldest entry.
        const QList<ExceptionEntry> all = m_t->app().db().getAuditLog();
        QCOMPARE(all.size(), 4);
        QCOMPARE(all.last().detail, QStringLiteral("12.3% discount on INV-D2"));
        // A date that is not in year-month-day form is refused with an Error; ignoring it would
        // quietly widen the list to everything.
        QVERIFY_THROWS_EXCEPTION(Error, m_t->app().db().getAuditLog(QStringLiteral("15/12/2026")));
    }

    void actionCatalogue_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("tone");
        QTest::newRow("sale") << "sale:completed"
                              << "Sale"
                              << "green";
        QTest::newRow("refund") << "sale:refunded"
                                << "Refund"
                                << "amber";
        QTest::newRow("login") << "login"
                               << "Login"
                               << "indigo";
        QTest::newRow("stock out") << "inventory:stock_reduced"
                                   << "Stock Out"
                                   << "red";
        // The label ends in an en dash, not a hyphen. Qt Test reads these plain literals as UTF-8,
        // so the file has to stay in that encoding.
        QTest::newRow("product removed") << "product:deleted"
                                         << "Product –"
                                         << "red";
        QTest::newRow("override") << "discount:override_applied"
                                  << "Disc. Override"
                                  << "red";
        // An action outside the catalogue is shown by its own text with the first colon turned
        // into a space, in grey, so new actions remain readable before they are given a label.
        QTest::newRow("unknown: first colon only") << "backup:made:daily"
                                                   << "backup made:daily"
                                                   << "grey";
        QTest::newRow("unknown without colon") << "reboot"
                                               << "reboot"
                                               << "grey";
    }
    void actionCatalogue()
    {
        QFETCH(QString, action);
        QFETCH(QString, label);
        QFETCH(QString, tone);
        const audit::ActionLook look = audit::look(action);
        QCOMPARE(look.label, label);
        QCOMPARE(look.tone, tone);
    }

    // Entries are filtered by UTC calendar date: 23:30 in Nairobi on the 15th is 20:30 UTC that
    // day, and 02:30 on the 16th in Nairobi is still the 15th in UTC.
    void logsByUtcDate()
    {
        // Entries a and e lie just outside the 15th, one second before it starts and exactly when
        // it ends, while b falls on its first second.
        m_t->db().execute(
            QStringLiteral("INSERT INTO activity_logs (action, description, created_at) VALUES "
                           "('login', 'a', '2026-12-14 23:59:59'), ('login', 'b', '2026-12-15 00:00:00'), "
                           "('lock', 'c', '2026-12-15 20:30:00'), ('login', 'd', '2026-12-15 23:30:00'), "
                           "('login', 'e', '2026-12-16 00:00:00')"));
        AuditLogFilter f;
        f.from = QStringLiteral("2026-12-15");
        f.to = QStringLiteral("2026-12-15");
        QStringList got;
        for (const AuditLogRecord& r : m_t->app().auditService().getLogs(f))
            got << r.description;
        // Newest first. Entry d belongs to the 16th on a Nairobi clock, so filtering by local day
        // would lose it.
        QCOMPARE(got.join(u','), QStringLiteral("d,c,b"));
        f.action = QStringLiteral("login");
        // The date bounds are still set in f, so the filters combine: b and d are logins on the
        // 15th, while c is a lock.
        QCOMPARE(m_t->app().auditService().getLogs(f).size(), 2);
    }

    void signInsAreAudited()
    {
        AuthService& auth = m_t->app().auth();
        // A wrong password answers an empty result. It must also leave no entry, since the exact
        // list compared at the end begins with the successful login.
        QVERIFY(!auth.signInWithPassword(QStringLiteral("cash"), QStringLiteral("wrong")));
        const auto user = auth.signInWithPassword(QStringLiteral("cash"), QStringLiteral("secret1"));
        QVERIFY(user);
        auth.recordLock(*user);
        auth.recordLogout(*user);
        // Audit entries are written in the background; reading the log before they are done could
        // miss the last ones.
        m_t->app().auditService().waitForPendingWrites();
        QStringList got;
        // The log comes newest first and prepend turns it round, so the expected list reads in the
        // order things happened. An entry lacking its user would show 0 and fail.
        for (const AuditLogRecord& r : m_t->app().auditService().getLogs())
            got.prepend(r.action + u'|' + r.description + u'|' + QString::number(r.user_id.value_or(0)));
        QCOMPARE(got, (QStringList{QStringLiteral("login|Cash Ier signed in with password|%1").arg(m_user),
                                   QStringLiteral("lock|Cash Ier locked the till|%1").arg(m_user),
                                   QStringLiteral("logout|Cash Ier signed out|%1").arg(m_user)}));
    }

private:
    // Fixes the currency so that the expected texts do not depend on the shop's settings.
    static QString money(double v) { return format::money(v, QStringLiteral("KES")); }

    CartLine line(qint64 productId, qint64 quantity)
    {
        // Reads the product afresh from the catalogue for each line. The id has to exist: the
        // first element is taken without a check for an empty list.
        return CartLine{*m_t->app().db().catalog().getProductsByIds({productId}).begin(), quantity};
    }
    // A one-line sale of a new product; answers the sale's id.
    qint64 sell(qint64 shift, double price, const QList<PaymentEntry>& payments, qint64 quantity = 1)
    {
        // The counter gives each product its own name, so one test can call sell several times.
        // The stock of 10 is the most a single call can use.
        const qint64 product =
            fixtures::addProduct(*m_t, QStringLiteral("Item %1").arg(++m_products), QString(), price, 10);
        return m_t->app()
            .saleService()
            .completeSale({line(product, quantity)}, 1, payments, m_t->app().db().getSettings(), shift, m_user)
            .sale.id;
    }
    // One unit of the sale's first line.
    RefundLine refundOne(qint64 sale)
    {
        RefundLine l;
        // The lowest id is the line stored first, so on a sale of several products the order given
        // to completeSale decides what is refunded.
        l.sale_item_id =
            m_t->scalar(QStringLiteral("SELECT MIN(id) FROM sale_items WHERE sale_id = $1"), {sale}).toLongLong();
        l.quantity_returned = 1;
        return l;
    }
    // The report's all-time columns against the sale lines themselves.
    void compareWithLines()
    {
        // Sales until voided, less what came back of them; the last 30 days from 10:00 on the 15th.
        const SqlRows expected = m_t->db().select(QStringLiteral(
            "SELECT si.product_id, COUNT(DISTINCT si.sale_id) AS times_sold, SUM(si.quantity) - COALESCE((SELECT "
            "SUM(ri.quantity_returned) FROM return_items ri WHERE ri.product_id = si.product_id), 0) AS "
            "total_quantity_sold, SUM(si.line_total) - COALESCE((SELECT SUM(ri.refund_amount) FROM return_items ri "
            "WHERE ri.product_id = si.product_id), 0) AS total_revenue, ROUND(AVG(si.unit_price), 2) AS avg, "
            "SUM(CASE WHEN s.sale_date >= '2026-11-15 07:00:00' THEN si.quantity ELSE 0 END) - COALESCE((SELECT "
            "SUM(ri.quantity_returned) FROM return_items ri JOIN returns r ON r.id = ri.return_id WHERE "
            "ri.product_id = si.product_id AND r.return_date >= '2026-11-15 07:00:00'), 0) AS "
            "quantity_sold_last_30_days FROM sale_items si JOIN sales s ON s.id = si.sale_id WHERE s.status IN "
            "('completed', 'refunded') GROUP BY si.product_id ORDER BY total_revenue DESC, si.product_id"));
        // The limit of 50 is far above the three products, so nothing is cut off. Rows are
        // compared by position, which makes the order, revenue first and then product id, part of
        // the check.
        const QList<TopProductRow> got = m_t->app().db().getTopProductsReport(50);
        // Has to come before the loop, which indexes both lists by the size of one. A failed
        // QCOMPARE leaves this helper but not the test that called it; the test is still marked as
        // failed.
        QCOMPARE(got.size(), expected.size());
        for (qsizetype i = 0; i < got.size(); ++i) {
            QCOMPARE(got[i].product_id, expected[i].integer(u"product_id"));
            QCOMPARE(got[i].times_sold, expected[i].integer(u"times_sold"));
            QCOMPARE(got[i].total_quantity_sold, expected[i].integer(u"total_quantity_sold"));
            // Compared in whole cents, because sums of amounts like 8.12 can differ in the last
            // binary digits depending on the order of adding.
            QCOMPARE(qRound64(got[i].total_revenue * 100), qRound64(expected[i].number(u"total_revenue") * 100));
            QCOMPARE(got[i].average_selling_price, expected[i].number(u"avg"));
            // The cutoff in the query is kNow less 30 days, written in UTC. Units returned are
            // taken off by the date of the return, not of the sale, so a late return can lower
            // this figure for an older sale.
            QCOMPARE(got[i].quantity_sold_last_30_days, expected[i].integer(u"quantity_sold_last_30_days"));
        }
    }

    // Declared before the host, so that even without cleanup the host would be destroyed first.
    std::unique_ptr<TestClock> m_clock;
    std::unique_ptr<TempHost> m_t;
    qint64 m_user = 0;
    // Not reset between tests, since the test object lives through the whole run; names only have
    // to differ within one database.
    int m_products = 0;
};

// These tests need an event loop but no widgets, so a core application without a display is
// enough.
QTEST_GUILESS_MAIN(TestReports)
#include "tst_reports.moc"
