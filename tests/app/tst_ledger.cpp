// Proves the books. A seeded generator trades for two days through the services — sales of several
// lines with and without VAT and discounts, cash with change, card, M-Pesa and split payments,
// returns in part and in full by every refund method, voids, expenses, cash in and out, and a
// close that counts the drawer short or over — while this test keeps its own ledger of what
// happened. Every figure of every report must equal that ledger to the cent: the dashboard, the
// fortnight's chart, the X reading, each shift's report and Z row, the best sellers and the sales
// list. A figure that drifts by a cent, a return counted twice or a void that lingers fails here.
#include "support/fixtures.h"

#include "app/common/amounts.h"
#include "app/common/day_range.h"
#include "app/common/vat.h"
#include "app/expenses/expense_service.h"
#include "app/ledger/ledger.h"
#include "app/reports/report_service.h"
#include "app/sales/refund_service.h"
#include "host/clock.h"
#include "host/migrations.h"
#include "host/sql_bridge.h"

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

using namespace kovira;
using amounts::cents;

namespace {

// One scope's books as the test keeps them: a day or a shift.
struct Book
{
    // Amounts are whole cents, so sums stay exact and can be compared with ==; sales is a count.
    // gross holds what customers were charged, VAT included.
    qint64 sales = 0, gross = 0, tax = 0, cost = 0;
    // returns and returnTax are cents given back, returnCount is the number of returns, and
    // restocked is the cost of the goods that went back on the shelf.
    qint64 returns = 0, returnCount = 0, returnTax = 0, restocked = 0;
    // Cash stands here after change: 150.00 handed over for a sale of 123.45 keeps 123.45.
    QMap<QString, qint64> kept;                          // by payment method name
    // A sale split between card and cash counts once under each, so these can add up to more than
    // sales.
    QMap<QString, qint64> keptCount;                     // sales paid that way
    QMap<QString, qint64> refunds;                       // by refund method name
    // charged is the full line amount, discount taken off and VAT in it; vatSold is the VAT part
    // of that.
    QMap<QString, qint64> vatSold, vatReturned, charged; // by tax class

    // Can go below zero for a day that gives back more than it sells, since returns count on the
    // day they are made.
    qint64 net() const { return gross - returns; }
    // Goods sold for 116.00 with 16.00 VAT and a cost of 60.00 earn 40.00. Returned in full and
    // restocked, they take 116 - 16 - 60 = 40.00 off again and leave nothing. If they are not
    // restocked, the return takes off 100.00 and the loss is the cost, 60.00.
    qint64 profit() const { return (gross - tax - cost) - (returns - returnTax - restocked); }
};

// The cash a shift's drawer should hold, in cents. It is kept apart from Book because card and
// M-Pesa never reach it, and because a void's cash leaves the drawer open at that moment, not the
// one that took it.
struct Drawer
{
    // opening must stay first: a new shift's drawer is made as Drawer{opening}, by position.
    qint64 opening = 0, sales = 0, in = 0, out = 0, refunds = 0, expenses = 0, voids = 0;
    // 1,000.00 at opening, 500.00 of cash sales and 120.00 of expenses give 1,380.00.
    qint64 expected() const { return opening + sales + in - out - refunds - expenses - voids; }
};

// One line of a sale and what has come back of it. sell() fills it by position, so the order of
// the fields matters.
struct Line
{
    qint64 product = 0;
    qint64 quantity = 0;
    qint64 returned = 0;
    qint64 cost = 0; // per unit, cents
    qint64 paid = 0; // the whole line: its share of discount and tax included
    // Grows with each return and may not pass paid, which giveBack checks after every addition.
    qint64 refunded = 0;
    QString taxClass;
    qint64 vat = 0; // in `paid`
};

// One sale as the test remembers it. sell() creates it, giveBack() raises what was returned and
// refunded, and voidOne() marks it voided.
struct Sale
{
    qint64 id = 0;
    // 0 or 1, the index into m_days. Day and shift are kept because a later void must come out of
    // the books the sale went into.
    int day = 0;
    qint64 shift = 0;
    qint64 total = 0, tax = 0;
    QList<Line> lines;
    // Net of change, so the values add up to the total and also cap what each method may give
    // back.
    QMap<QString, qint64> kept;
    QMap<QString, qint64> back; // given back to the original payment, by method
    bool voided = false;
    qint64 refunded = 0;

    // Units still with the customer: 3 sold and 1 returned leave 2. At zero the sale is fully
    // returned and giveBack no longer picks it.
    qint64 units() const
    {
        qint64 n = 0;
        for (const Line& l : lines)
            n += l.quantity - l.returned;
        return n;
    }
    // Looks at units as well as money, so a return worth nothing would still count as one. voidOne
    // picks only sales where this is false.
    bool touched() const
    {
        return refunded > 0 || std::any_of(lines.begin(), lines.end(), [](const Line& l) { return l.returned > 0; });
    }
    // The same words SaleRecord::state() must give, worked out from the test's own counts. Voided
    // is asked first; after that, any units left separate a part return from a full one.
    QString state() const
    {
        if (voided)
            return QStringLiteral("voided");
        if (!touched())
            return QStringLiteral("completed");
        return units() == 0 ? QStringLiteral("refunded") : QStringLiteral("part_refunded");
    }
};

struct ProductSpec
{
    const char* name;
    double price;
    double cost;
};

// Prices are chosen so that VAT falls between cents: 16 % of 33.33 is 5.3328. Rounding in the
// wrong place then shows up as a difference.
const QList<ProductSpec> kProducts = {
    {"Bread", 65, 48.5},       {"Milk 500ml", 62.5, 50}, {"Sugar 1kg", 189.99, 160},   {"Soap", 33.33, 21.1},
    {"Rice 2kg", 409, 350.75}, {"Airtime", 8.12, 7.9},   {"Cooking Oil 3L", 1150, 990}};

// The names must be those the reports print, because compareBook matches lines by them. Any type
// other than cash or card is booked as M-Pesa, so a further payment type needs its own case here.
QString methodName(const QString& type)
{
    if (type == QLatin1String("cash"))
        return QStringLiteral("Cash");
    if (type == QLatin1String("card"))
        return QStringLiteral("Card");
    return QStringLiteral("M-Pesa");
}

} // namespace

// Each operation is done twice: once through the services, once in plain cent arithmetic on
// m_days, m_shiftBooks and m_drawers. The comparisons then read the reports back and hold them
// against those books. Between the two days the first day's rows are moved back in time, so both
// days are traded within one run.
class TestLedger : public QObject
{
    Q_OBJECT

private slots:
    // Runs before every seed, so each one trades in a new shop with the books emptied.
    void init()
    {
        m_t = std::make_unique<TempHost>();
        m_owner = fixtures::addUser(*m_t, {QStringLiteral("owner"), QStringLiteral("Owner"), QStringLiteral("owner")});
        m_products.clear();
        for (const ProductSpec& p : kProducts) {
            NewProduct n;
            n.name = QString::fromLatin1(p.name);
            n.sku = n.name.toUpper();
            n.selling_price = p.price;
            n.cost_price = p.cost;
            // A sale takes at most 3 of a product and there are at most 90 operations, so 270
            // units at most are sold and 500 cannot run out.
            n.opening_stock = 500;
            // The list's size before the append serves as the product's index, so the classes are
            // dealt out in turn and start again after the last.
            n.tax_class = vat::classes().at(m_products.size() % vat::classes().size()); // every class sells
            m_products.append(m_t->app().catalogStore().addProduct(n).id);
        }
        m_sales.clear();
        // One book for each day: index 0 becomes yesterday, index 1 stays today.
        m_days = {Book{}, Book{}};
        m_shiftBooks.clear();
        m_drawers.clear();
    }
    void cleanup() { m_t.reset(); }

    // The seeds are fixed and named in the row, so a failing run can be repeated exactly.
    void twoDaysOfTrading_data()
    {
        QTest::addColumn<quint32>("seed");
        for (const quint32 seed : {1u, 7u, 42u, 2026u, 31337u})
            QTest::newRow(qPrintable(QStringLiteral("seed %1").arg(seed))) << seed;
    }
    // Each day opens a shift, does 45 random operations, compares the live reading, counts and
    // closes the drawer, and compares again. The reports that span days are read only after both
    // days are in place.
    void twoDaysOfTrading()
    {
        QFETCH(quint32, seed);
        // All choices come from this one generator, so an added or removed draw changes everything
        // after it for every seed.
        QRandomGenerator rng(seed);
        for (int day = 0; day < 2; ++day) {
            // 5 to 29 hundreds of shillings, in cents: 500.00 to 2,900.00.
            const qint64 opening = 100 * qint64(rng.bounded(5, 30)) * 100;
            m_shift = shifts().openShift(m_owner, amounts::fromCents(opening)).id;
            m_shiftBooks.insert(m_shift, Book{});
            m_drawers.insert(m_shift, Drawer{opening});
            for (int op = 0; op < 45; ++op) {
                // Out of 100: 50 sales, 18 returns, 6 voids, 12 expenses and 14 cash movements. A
                // return or void that finds no suitable sale does nothing, so early rolls may pass
                // without effect.
                const quint32 roll = rng.bounded(100);
                if (roll < 50)
                    sell(rng, day);
                else if (roll < 68)
                    giveBack(rng, day);
                else if (roll < 74)
                    voidOne(rng);
                else if (roll < 86)
                    spend(rng, day);
                else
                    moveCash(rng);
            }
            // The live reading of the shift before it closes.
            compareShift(m_shift, m_t->app().db().getXReport(m_shift).sales,
                         m_t->app().db().getXReport(m_shift).drawer);
            QCOMPARE(cents(shifts().getCurrentBalance(m_shift)), m_drawers.value(m_shift).expected());

            // The count: short, over or even.
            const qint64 delta = qint64(rng.bounded(-60, 25)) * 100 + qint64(rng.bounded(100));
            const qint64 counted = std::max<qint64>(0, m_drawers.value(m_shift).expected() + delta); // never below 0
            const ShiftRecord closed = shifts().closeShift(m_shift, amounts::fromCents(counted), m_owner);
            // Variance is counted less expected, so a short drawer reads negative.
            QCOMPARE(cents(*closed.variance()), delta);
            m_counted.insert(m_shift, counted);
            // Closing must not change a figure, so the closed shift's report meets the same books
            // as the live reading.
            const ShiftReport report = shifts().getShiftReport(m_shift, m_owner);
            compareShift(m_shift, report.figures, report.drawer);
            QCOMPARE(cents(*report.drawer.variance()), delta);
            // Has to happen after the close and before the second shift opens, because
            // moveToYesterday moves whole tables without asking which day a row belongs to.
            if (day == 0)
                moveToYesterday();
        }
        todayThisDay(1);

        // Every closed shift's Z row, by the same rules.
        for (const ZReportRow& z : m_t->app().db().getZReport(30)) {
            // A day-two void of a day-one sale has already been taken out of the first shift's
            // book, so its Z row must drop with it. The cash went from the second shift's drawer,
            // so the first shift's variance stays as counted.
            const Book& b = m_shiftBooks[z.id];
            QCOMPARE(z.total_transactions, b.sales);
            QCOMPARE(cents(z.total_sales), b.gross);
            QCOMPARE(cents(z.total_refunds), b.returns);
            QCOMPARE(cents(z.net_sales), b.net());
            QCOMPARE(cents(*z.variance), m_counted.value(z.id) - m_drawers.value(z.id).expected());
            // A closed shift's report reads the same, whatever happened after its close.
            const ShiftReport again = shifts().getShiftReport(z.id, m_owner);
            compareShift(z.id, again.figures, again.drawer);
        }

        // The dashboard is today; the chart holds both days.
        const DashboardStats stats = m_t->app().db().getDashboardStats(m_owner);
        QCOMPARE(stats.todayTransactions, m_days[1].sales);
        QCOMPARE(cents(stats.totalRevenue), m_days[1].net());
        QCOMPARE(cents(stats.totalProfit), m_days[1].profit());
        QCOMPARE(cents(stats.returns), m_days[1].returns);
        // Fourteen days with the oldest first, so index 13 is today and 12 is yesterday.
        const QList<DayRevenue> chart = m_t->app().db().getRevenueByDay(14);
        QCOMPARE(cents(chart.at(12).revenue), m_days[0].net());
        QCOMPARE(cents(chart.at(13).revenue), m_days[1].net());
        // Reads yesterday straight from the ledger and compares the whole book, where the chart
        // gives only net revenue.
        const ledger::SalesFigures yesterday =
            ledger::periodSales(m_t->db(), days::localDay(days::today().addDays(-1)));
        compareBook(yesterday, m_days[0]);

        // The VAT report of each day, class by class, against what was sold and given back.
        for (int day = 0; day < 2; ++day) {
            // day - 1 turns index 0 into yesterday and 1 into today; the same date as start and
            // end asks for that one day.
            const ledger::VatFigures vat =
                m_t->app().db().getVatReport(days::today().addDays(day - 1), days::today().addDays(day - 1));
            // Added up from the class lines in cents, so the report's total cannot be rounded
            // apart from the lines it stands under.
            qint64 due = 0;
            for (const ledger::VatClassLine& l : vat.classes) {
                QCOMPARE(cents(l.salesVat), m_days[day].vatSold.value(l.taxClass));
                QCOMPARE(cents(l.sales), m_days[day].charged.value(l.taxClass));
                QCOMPARE(cents(l.returnsVat), m_days[day].vatReturned.value(l.taxClass));
                due += cents(l.vatDue());
            }
            QCOMPARE(cents(vat.total.vatDue()), due);
            QCOMPARE(cents(vat.total.salesVat), m_days[day].tax);
            QCOMPARE(cents(vat.total.returnsVat), m_days[day].returnTax);
            QCOMPARE(cents(vat.total.returns), m_days[day].returns);
        }

        // The best sellers: what was sold and kept, unit by unit and shilling by shilling.
        QMap<qint64, std::pair<qint64, qint64>> products; // units, revenue
        // Runs over both days' sales. Returned units and money come off the product whatever day
        // they came back on.
        for (const Sale& s : m_sales)
            if (!s.voided)
                for (const Line& l : s.lines) {
                    products[l.product].first += l.quantity - l.returned;
                    products[l.product].second += l.paid - l.refunded;
                }
        // A limit of 50 is far above the seven products, so nothing is cut off the list.
        const QList<TopProductRow> top = m_t->app().db().getTopProductsReport(50);
        for (const TopProductRow& r : top) {
            // value() gives zeros for a product missing from the map, so a row for something never
            // kept must read zero.
            QCOMPARE(r.total_quantity_sold, products.value(r.product_id).first);
            QCOMPARE(cents(r.total_revenue), products.value(r.product_id).second);
            // Both days lie within the last 30, so this column must equal the overall figure.
            QCOMPARE(r.quantity_sold_last_30_days, products.value(r.product_id).first);
        }

        // The sales list: each sale's state and what was given back on it.
        const QList<SaleRecord> listed = m_t->app().saleService().getSales(10000);
        // Voided sales stay in the list; they lose their money, not their row.
        QCOMPARE(listed.size(), m_sales.size());
        for (const SaleRecord& r : listed) {
            // Matched by id, because the list need not come in the order the sales were made.
            const Sale& s =
                *std::find_if(m_sales.begin(), m_sales.end(), [&](const Sale& x) { return x.id == r.id(); });
            QCOMPARE(r.state(), s.state());
            QCOMPARE(cents(r.refunded), s.refunded);
            QVERIFY(s.refunded <= s.total); // never more back than was paid
            // Several part returns must end at exactly what was paid. If a line of 100.00 for
            // three units comes back one unit at a time, the odd cent has to be in one of the
            // returns.
            if (s.state() == QLatin1String("refunded"))
                QCOMPARE(s.refunded, s.total);
        }
    }

    // The drawer's balance follows the order events were written in, not their clock: with the
    // clock set back between three expenses the balance still falls by each one.
    void drawerFollowsTheLedgerNotTheClock()
    {
        const qint64 shift = shifts().openShift(m_owner, 1000).id;
        const qint64 category = m_t->scalar(QStringLiteral("SELECT MIN(id) FROM expense_categories")).toLongLong();
        int minutesBack = 0;
        // From 1,000 the balance must step to 900, 700 and 400.
        for (const double amount : {100.0, 200.0, 300.0}) {
            // The payment method is left at its default; the 600 of cash expenses checked below
            // depends on that being cash.
            NewExpense e;
            e.category_id = category;
            e.description = QStringLiteral("Petty");
            e.amount = amount;
            e.created_by = m_owner;
            e.shift_id = shift;
            m_t->app().expenseService().addExpense(e);
            // Each newer event is set further back: 10, 20, then 30 minutes. The third expense is
            // thus the oldest by the clock, and sorting by time would put the first expense's 900
            // after the final 400. The change is made before the next expense is added, so writing
            // a new balance is tested too, not just reading one.
            minutesBack += 10;
            m_t->db().execute(QStringLiteral("UPDATE cash_drawer_events SET performed_at = datetime('now', $1) WHERE "
                                             "id = (SELECT MAX(id) FROM cash_drawer_events)"),
                              {QStringLiteral("-%1 minutes").arg(minutesBack)});
        }
        QCOMPARE(shifts().getCurrentBalance(shift), 400.0);
        const ShiftReport report = shifts().getShiftReport(shift, m_owner);
        QCOMPARE(report.drawer.cashExpenses, 600.0);
        QCOMPARE(report.drawer.expected, 400.0);
        QCOMPARE(report.events.last().balance_after, 400.0); // listed in the order written
    }

    // A file written before amounts were rounded and returns were shared out: a sale of 3 × 100 with
    // 16 % VAT marked refunded after one unit came back at its bare price, and a cash sale of
    // 86.258 with 13.742 change. It opens, migrates and reports by today's rules.
    void anOlderFileReportsByTheSameRules()
    {
        QTemporaryDir dir;
        {
            // The block ends the bridge's life before Host opens the same folder.
            SqlBridge bridge{AppPaths(dir.path())};
            // Only the first four migrations run, which gives the file its older shape; the later
            // ones are left for Host to apply to rows already there.
            bridge.addMigrations(QStringLiteral("sqlite:kovira.db"), schemaMigrations().mid(0, 4));
            const QString db = QStringLiteral("sqlite:kovira.db");
            bridge.load(db);
            // The statements run in order and refer to each other by the ids a new file hands out,
            // so sale 1 is INV-00001 and sale 2 is INV-00002. Moving or adding an insert changes
            // what the later ones point to.
            for (const char* sql :
                 {"INSERT OR REPLACE INTO settings (key, value) VALUES ('setup_completed', 'true')",
                  "INSERT INTO users (username, full_name, password_hash, role) VALUES ('o', 'Owner', 'x', 'owner')",
                  "INSERT INTO products (sku, name, selling_price, cost_price) VALUES ('PEN', 'Pen', 100, 60)",
                  "INSERT INTO shifts (shift_number, user_id, opening_cash, closing_cash, expected_cash, "
                  "cash_sales, total_sales, status, opened_at, closed_at) VALUES ('SH-OLD-001', 1, 500, 586.26, "
                  "586.258, 86.258, 86.258, 'closed', datetime('now', '-2 hours'), datetime('now', '-1 hours'))",
                  "INSERT INTO sales (sale_number, shift_id, status, subtotal, tax_amount, total_amount, "
                  "amount_paid, served_by, created_at) VALUES ('INV-00001', 1, 'refunded', 300, 48, 348, 348, 1, "
                  "datetime('now', '-2 hours'))",
                  "INSERT INTO sales (sale_number, shift_id, status, subtotal, tax_amount, total_amount, "
                  "amount_paid, change_given, served_by, created_at) VALUES ('INV-00002', 1, 'completed', 86.258, "
                  "0, 86.258, 100, 13.742, 1, datetime('now', '-2 hours'))",
                  "INSERT INTO sale_items (sale_id, product_id, product_name, quantity, unit_price, cost_price) "
                  "VALUES (1, 1, 'Pen', 3, 100, 60), (2, 1, 'Pen', 1, 86.258, 60)",
                  "INSERT INTO sale_payments (sale_id, payment_method_id, amount) VALUES (1, 3, 348), (2, 1, 100)",
                  "INSERT INTO returns (return_number, sale_id, reason, refund_amount, refund_method, "
                  "processed_by, return_date) VALUES ('RET-00001', 1, 'Broken', 100, 'store_credit', 1, "
                  "datetime('now', '-90 minutes'))",
                  "INSERT INTO return_items (return_id, sale_item_id, product_id, quantity_returned, unit_price, "
                  "refund_amount) VALUES (1, 1, 1, 1, 100, 100)",
                  "INSERT INTO cash_drawer_events (shift_id, event_type, amount, balance_after, reference_id, "
                  "reference_type) VALUES (1, 'open', 500, 500, NULL, NULL), (1, 'sale', 100, 600, 2, 'sale'), "
                  "(1, 'cash_out', 13.742, 586.258, 2, 'sale')"})
                bridge.execute(db, QString::fromUtf8(sql));
            bridge.close(db);
        }
        // The same folder again, now opened the way the application opens it, with the older rows
        // in place.
        Host host{AppPaths(dir.path())};
        AppServices app(host);
        // A shop set up before prices included VAT keeps adding it on top until the owner says.
        QCOMPARE(app.db().getSettings().value(QStringLiteral("prices_include_tax")), QStringLiteral("0"));
        const QList<ZReportRow> z = app.db().getZReport(30);
        QCOMPARE(z.size(), 1);
        QCOMPARE(z.first().total_transactions, 2); // the refunded sale was made; its return counts apart
        // 348 + 86.258, with the second sale rounded to 86.26.
        QCOMPARE(z.first().total_sales, 434.26);
        // The old return row names no shift. It was made 90 minutes ago, between the shift's
        // opening two hours ago and its close one hour ago, and is found by that.
        QCOMPARE(z.first().total_refunds, 100.0); // found in the shift it was made in
        QCOMPARE(z.first().net_sales, 334.26);
        // The drawer was counted at 586.26 and the stored expectation is 586.258; rounded to cents
        // they agree, so no stray 0.002 may appear.
        QCOMPARE(*z.first().variance, 0.0);
        const ShiftReport report = app.shiftService().getShiftReport(1, 1);
        QCOMPARE(report.figures.kept.size(), 2);
        // 100 taken less 13.742 change is 86.258, shown as 86.26; with the 500 at opening the
        // drawer expects 586.26.
        QCOMPARE(report.drawer.cashSales, 86.26);
        QCOMPARE(report.drawer.expected, 586.26);
        QCOMPARE(report.drawer.linesTotal(), 586.26);

        // The list comes newest first, so last() is the pen sale INV-00001 and first() is the one
        // for 86.258.
        const SaleRecord old = app.saleService().getSales(10).last();
        // The file says refunded, but only one of the three pens came back, so the state must
        // follow the units and not the stored word.
        QCOMPARE(old.state(), QStringLiteral("part_refunded"));
        QCOMPARE(app.saleService().getSales(10).first().total(), 86.26);
        // The rest of it may still come back: what was paid less what was given back already.
        QList<RefundLine> lines = app.refundService().getSaleItems(old.id());
        QCOMPARE(lines.first().quantity_available, 2);
        // 3 × 100 plus the 48 VAT, which is what the customer paid for the line.
        QCOMPARE(lines.first().paid, 348.0);
        // 348 less the 100 already given back. Two thirds of 348 would be 232 and would leave the
        // customer 16 short, since the first pen went back without its VAT.
        QCOMPARE(lines.first().refundFor(2), 248.0);
        // 3 pens and 1 pen sold, less the 1 returned.
        QCOMPARE(app.db().getTopProductsReport(5).first().total_quantity_sold, 3);
    }

private:
    ShiftService& shifts() { return m_t->app().shiftService(); }
    RefundService& refunds() { return m_t->app().refundService(); }

    // Makes one random sale, checks the record the service returns, then books it to the day, the
    // shift and the drawer.
    void sell(QRandomGenerator& rng, int day)
    {
        QList<CartLine> cart;
        QList<qint64> used;
        // One to four picks. A product drawn twice is skipped, so the cart may be shorter, but the
        // first pick goes in and it is never empty.
        const int count = 1 + int(rng.bounded(4));
        const QList<Product> listed = m_t->app().db().catalog().getProductsByIds(m_products);
        for (int i = 0; i < count; ++i) {
            const Product& p = listed.at(int(rng.bounded(listed.size())));
            if (used.contains(p.id))
                continue;
            used.append(p.id);
            cart.append(CartLine{p, 1 + qint64(rng.bounded(3))});
        }
        // A local copy: the tax switches drawn here go to computeTotals and completeSale alike, so
        // both work from the same rules for this sale. Consecutive sales may differ in whether tax
        // is charged and whether prices include it.
        Settings settings = m_t->app().db().getSettings();
        settings.insert(QStringLiteral("tax_enabled"), rng.bounded(2) ? QStringLiteral("1") : QStringLiteral("0"));
        settings.insert(QStringLiteral("tax_rate"), QStringLiteral("16"));
        settings.insert(QStringLiteral("prices_include_tax"),
                        rng.bounded(2) ? QStringLiteral("1") : QStringLiteral("0"));
        qint64 subtotal = 0;
        for (const CartLine& l : cart)
            subtotal += cents(l.product.selling_price * double(l.quantity));
        // One sale in three gets a discount, from nothing up to a fifth of the subtotal: at most
        // 26.00 on 130.00.
        const double discount = rng.bounded(3) == 0 ? double(rng.bounded(qint64(subtotal / 5) + 1)) / 100.0 : 0.0;
        // The total worked out before paying. The check against the saved sale below makes sure
        // the customer is charged the figure first shown.
        const qint64 due = cents(computeTotals(cart, discount, settings).total);
        QList<PaymentEntry> payments;
        // Five equal chances: two for cash, one each for card, M-Pesa and a split.
        switch (rng.bounded(5)) {
        case 0:
        case 1: // cash, rounded up to the next 50 or 100 shillings
            // For 123.45, 12345 / 5000 is 2, so 150.00 or 200.00 is handed over. A total that is
            // already a multiple of 50 still goes up a step, so cash sales here come with change.
            payments = {{QStringLiteral("cash"), amounts::fromCents((due / 5000 + 1 + rng.bounded(2)) * 5000)}};
            break;
        case 2:
            payments = {{QStringLiteral("card"), amounts::fromCents(due)}};
            break;
        case 3:
            payments = {
                {QStringLiteral("mobile_money"), amounts::fromCents(due), QStringLiteral("QAB%1").arg(rng.generate())}};
            break;
        default: { // part by card, the rest in cash with change
            // Halving rounds down, so the odd cent falls to cash. Of 123.45 the card pays 61.72;
            // the remaining 61.73 is met with 70.00 and gives 8.27 change.
            const qint64 card = due / 2;
            payments = {{QStringLiteral("card"), amounts::fromCents(card)},
                        {QStringLiteral("cash"), amounts::fromCents(((due - card) / 1000 + 1) * 1000)}};
        }
        }
        const SaleRecord r =
            m_t->app().saleService().completeSale(cart, 1, payments, settings, m_shift, m_owner, discount);
        Sale s;
        s.id = r.id();
        s.day = day;
        s.shift = m_shift;
        s.total = cents(r.total());
        s.tax = cents(r.sale.tax_amount);
        QCOMPARE(s.total, due);
        // Items are read alongside the cart by index, so the service must keep the cart's order;
        // otherwise a line would get another product's cost.
        for (qsizetype i = 0; i < r.items.size(); ++i) {
            const SaleItem& item = r.items.at(i);
            const qint64 cost = cents(cart.at(i).product.cost_price);
            // What was paid is price times quantity, less the line's share of the discount, plus
            // tax_amount. The VAT for the tax classes comes from vat_amount instead, which is the
            // part contained in that payment.
            s.lines.append(Line{item.product_id, item.quantity, 0, cost,
                                cents(item.unit_price * double(item.quantity)) - cents(item.discount_amount) +
                                    cents(item.tax_amount),
                                0, item.tax_class, cents(item.vat_amount)});
        }
        qint64 paidLines = 0;
        for (const Line& l : s.lines)
            paidLines += l.paid;
        QCOMPARE(paidLines, s.total); // the lines add up to the sale
        qint64 tendered = 0, cash = 0;
        for (const PaymentEntry& p : payments) {
            tendered += cents(p.amount);
            if (p.type == QLatin1String("cash"))
                cash += cents(p.amount);
            // The amount handed over goes in first; change is taken off cash below. For the split
            // above, cash becomes 70.00 - 8.27 = 61.73 and the methods add up to 123.45.
            s.kept[methodName(p.type)] += cents(p.amount);
        }
        const qint64 change = std::max<qint64>(0, tendered - s.total);
        QCOMPARE(cents(r.change()), change);
        if (cash > 0)
            s.kept[QStringLiteral("Cash")] -= change;
        m_sales.append(s);
        addSale(m_days[day], s, 1);
        addSale(m_shiftBooks[m_shift], s, 1);
        // Only the cash that stays counts for the drawer; a sale without cash does not touch it.
        if (cash > 0)
            m_drawers[m_shift].sales += cash - change;
    }

    // With sign 1 it books a sale and with -1 it takes the same amounts out again, so a void
    // leaves no trace in the book.
    static void addSale(Book& b, const Sale& s, int sign)
    {
        b.sales += sign;
        b.gross += sign * s.total;
        b.tax += sign * s.tax;
        // Full quantities are used, not what is left after returns. giveBack books returns
        // separately, and only sales without any are voided, so both directions see the same
        // numbers.
        for (const Line& l : s.lines) {
            b.cost += sign * l.quantity * l.cost;
            b.vatSold[l.taxClass] += sign * l.vat;
            b.charged[l.taxClass] += sign * l.paid;
        }
        for (auto it = s.kept.begin(); it != s.kept.end(); ++it) {
            b.kept[it.key()] += sign * it.value();
            b.keptCount[it.key()] += sign;
        }
    }

    // Returns random units of a random sale and books them to the day and shift that give the
    // money back, not to those of the sale. On the second day this may be a sale from the first.
    void giveBack(QRandomGenerator& rng, int day)
    {
        QList<qsizetype> open;
        for (qsizetype i = 0; i < m_sales.size(); ++i)
            if (!m_sales.at(i).voided && m_sales.at(i).units() > 0)
                open.append(i);
        if (open.isEmpty())
            return;
        // A reference into m_sales, so the returned units and refunds below are written to the
        // kept sale itself.
        Sale& s = m_sales[open.at(int(rng.bounded(open.size())))];
        // Read again from the service for each return, so earlier returns are already off the
        // available quantities. The lines must come in the order of s.lines, since both are read
        // by the same index.
        QList<RefundLine> lines = refunds().getSaleItems(s.id);
        bool any = false;
        for (qsizetype i = 0; i < lines.size(); ++i) {
            RefundLine& l = lines[i];
            // The first line with units left is taken whatever the draw says, so a picked sale
            // does return something. Later lines join half the time.
            if (l.quantity_available > 0 && (rng.bounded(2) || !any)) {
                l.quantity_returned = 1 + qint64(rng.bounded(quint32(l.quantity_available)));
                // Three lines in four go back on the shelf; for the rest the shop also loses the
                // cost.
                l.restock = rng.bounded(4) != 0;
                any = true;
            }
        }
        if (!any)
            return;
        static const QStringList methods = {QStringLiteral("cash"), QStringLiteral("original_payment"),
                                            QStringLiteral("store_credit")};
        const RefundResult r = refunds().processRefund(
            {s.id, QStringLiteral("Changed mind"), methods.at(int(rng.bounded(3))), lines, {}, m_owner, m_shift});
        qint64 restocked = 0, shown = 0;
        for (qsizetype i = 0; i < lines.size(); ++i) {
            const RefundLine& l = lines.at(i);
            if (l.quantity_returned == 0)
                continue;
            // Asked of the line as it stood before this return, which is the state the service
            // worked from.
            const qint64 back = cents(l.refundFor(l.quantity_returned));
            shown += back;
            for (Book* b : {&m_days[day], &m_shiftBooks[m_shift]})
                b->vatReturned[s.lines.at(i).taxClass] += cents(l.taxFor(l.quantity_returned));
            s.lines[i].returned += l.quantity_returned;
            s.lines[i].refunded += back;
            QVERIFY(s.lines[i].refunded <= s.lines[i].paid);
            // Only units put back in stock take their cost off again; Book::profit depends on the
            // difference.
            if (l.restock)
                restocked += l.quantity_returned * s.lines.at(i).cost;
        }
        QCOMPARE(cents(r.refund_amount), shown);
        s.refunded += shown;
        for (Book* b : {&m_days[day], &m_shiftBooks[m_shift]}) {
            b->returns += shown;
            b->returnCount += 1;
            b->returnTax += cents(r.tax_amount);
            b->restocked += restocked;
            // A refund without parts goes whole under its method's name. One made to the original
            // payment may spread over several methods, and each part is booked by itself.
            if (r.parts.isEmpty())
                b->refunds[ledger::refundMethodName(r.refund_method)] += shown;
            for (const RefundPart& p : r.parts)
                b->refunds[p.type == QLatin1String("cash") ? QStringLiteral("Cash") : p.method] += cents(p.amount);
        }
        // Back to the original payment: never more by a method than the sale kept by it.
        qint64 parts = 0;
        for (const RefundPart& p : r.parts) {
            parts += cents(p.amount);
            // Adds up over all returns of the sale, so several small refunds cannot together give
            // a card more than it was charged.
            s.back[p.method] += cents(p.amount);
            QVERIFY(s.back.value(p.method) <= s.kept.value(p.method));
            if (p.type == QLatin1String("cash"))
                m_drawers[m_shift].refunds += cents(p.amount);
        }
        QVERIFY(r.parts.isEmpty() || parts == shown);
        // A refund made in cash takes the whole sum from the drawer, while the loop above takes
        // only the cash parts. Store credit changes no drawer.
        if (r.refund_method == QLatin1String("cash"))
            m_drawers[m_shift].refunds += shown;
    }

    // Voids a random sale from either day, provided nothing of it has come back.
    void voidOne(QRandomGenerator& rng)
    {
        QList<qsizetype> open;
        for (qsizetype i = 0; i < m_sales.size(); ++i)
            if (!m_sales.at(i).voided && !m_sales.at(i).touched())
                open.append(i);
        if (open.isEmpty())
            return;
        Sale& s = m_sales[open.at(int(rng.bounded(open.size())))];
        // The shift passed is the one open now, whose drawer hands the cash back, even if the sale
        // was made in the first shift.
        refunds().voidSale(s.id, QStringLiteral("Wrong item scanned"), m_owner, m_shift);
        s.voided = true;
        // A voided sale counts nowhere: out of its own day and shift; its cash leaves today's drawer.
        addSale(m_days[s.day], s, -1);
        addSale(m_shiftBooks[s.shift], s, -1);
        // The cash kept after change, not the amount handed over; a sale paid without cash adds
        // nothing.
        m_drawers[m_shift].voids += s.kept.value(QStringLiteral("Cash"));
    }

    // Records an expense, by cash two times in three. It enters no Book, because the sales figures
    // compared there stop at gross profit; cash expenses lower the drawer only.
    void spend(QRandomGenerator& rng, int)
    {
        NewExpense e;
        e.category_id = m_t->scalar(QStringLiteral("SELECT MIN(id) FROM expense_categories")).toLongLong();
        e.description = QStringLiteral("Transport");
        // From 50.00 to 1,499.99.
        e.amount = double(rng.bounded(50, 1500)) + double(rng.bounded(100)) / 100.0;
        e.payment_method = rng.bounded(3) ? QStringLiteral("cash") : QStringLiteral("mobile_money");
        e.created_by = m_owner;
        e.shift_id = m_shift;
        m_t->app().expenseService().addExpense(e);
        if (e.payment_method == QLatin1String("cash"))
            m_drawers[m_shift].expenses += cents(e.amount);
    }

    void moveCash(QRandomGenerator& rng)
    {
        // From 1.00 to 799.99, in cents.
        const qint64 amount = qint64(rng.bounded(1, 800)) * 100 + qint64(rng.bounded(100));
        // Never more out than the drawer holds (the drawer refuses it).
        if (rng.bounded(2) || amount > cents(shifts().getCurrentBalance(m_shift))) {
            // Also the way out when a withdrawal was drawn but the drawer holds too little, so
            // more than half of the movements may be paid in.
            shifts().cashIn(m_shift, amounts::fromCents(amount), m_owner, QStringLiteral("From the safe"));
            m_drawers[m_shift].in += amount;
        } else {
            shifts().cashOut(m_shift, amounts::fromCents(amount), m_owner, QStringLiteral("To the bank"));
            m_drawers[m_shift].out += amount;
        }
    }

    // Holds one set of sales figures against one book, for a day or a shift. Net and gross profit
    // are compared too, so the report's own sums are tested along with the parts they come from.
    void compareBook(const ledger::SalesFigures& f, const Book& b)
    {
        QCOMPARE(f.transactions, b.sales);
        QCOMPARE(cents(f.gross), b.gross);
        QCOMPARE(cents(f.tax), b.tax);
        QCOMPARE(cents(f.cost), b.cost);
        QCOMPARE(f.returnCount, b.returnCount);
        QCOMPARE(cents(f.returns), b.returns);
        QCOMPARE(cents(f.returnTax), b.returnTax);
        QCOMPARE(cents(f.restockedCost), b.restocked);
        QCOMPARE(cents(f.net()), b.net());
        QCOMPARE(cents(f.grossProfit()), b.profit());
        QMap<QString, qint64> kept, keptCount, refunded;
        for (const ledger::MethodLine& m : f.kept) {
            kept[m.method] = cents(m.amount);
            keptCount[m.method] = m.count;
        }
        for (const ledger::MethodLine& m : f.refunds)
            refunded[m.method] = cents(m.amount);
        // A void brings an entry in the test's maps back to zero but leaves its key, while a
        // report may have no such line. Dropping zeros on both sides keeps that from counting as a
        // difference.
        auto nonZero = [](QMap<QString, qint64> m) {
            m.removeIf([](auto it) { return it.value() == 0; });
            return m;
        };
        QCOMPARE(nonZero(kept), nonZero(b.kept));
        QCOMPARE(nonZero(keptCount), nonZero(b.keptCount));
        QCOMPARE(nonZero(refunded), nonZero(b.refunds));
        // The method lines add up to the sales, and the refund lines to the returns.
        qint64 keptSum = 0, refundSum = 0;
        // Summed from the report's own lines, so a payment under a name the test does not know
        // would also upset the total.
        for (const qint64 v : kept)
            keptSum += v;
        for (const qint64 v : refunded)
            refundSum += v;
        QCOMPARE(keptSum, b.gross);
        QCOMPARE(refundSum, b.returns);
    }

    // Used for the live reading, the report at closing and the later re-reading, so all three
    // answer to the same books and the same drawer.
    void compareShift(qint64 shift, const ledger::SalesFigures& f, const ledger::DrawerFigures& d)
    {
        compareBook(f, m_shiftBooks[shift]);
        const Drawer& o = m_drawers[shift];
        QCOMPARE(cents(d.opening), o.opening);
        QCOMPARE(cents(d.cashSales), o.sales);
        QCOMPARE(cents(d.cashIn), o.in);
        QCOMPARE(cents(d.cashOut), o.out);
        QCOMPARE(cents(d.cashRefunds), o.refunds);
        QCOMPARE(cents(d.cashExpenses), o.expenses);
        QCOMPARE(cents(d.voidRefunds), o.voids);
        QCOMPARE(cents(d.expected), o.expected());
        QCOMPARE(cents(d.linesTotal()), o.expected()); // the reconciliation's lines add up to it
    }

    // Day one becomes yesterday: every row it wrote moves back a day, to midday, in written order.
    void moveToYesterday()
    {
        // Local midday turned into UTC text, the form the rows are stored in. Midday leaves hours
        // on both sides, so the seconds added below cannot carry a row into another day.
        const QString noon = days::utcText(QDateTime(days::today().addDays(-1), QTime(12, 0)));
        Database db = m_t->db();
        // Every row gets midday plus its id in seconds, so id 3 stands at 12:00:03 and the order
        // of writing survives. Table and column names are put into the text; the time itself is
        // bound.
        for (const auto& [table, columns] : QList<std::pair<QString, QStringList>>{
                 {QStringLiteral("sales"), {QStringLiteral("created_at"), QStringLiteral("sale_date")}},
                 {QStringLiteral("returns"), {QStringLiteral("return_date"), QStringLiteral("created_at")}},
                 {QStringLiteral("shifts"), {QStringLiteral("opened_at"), QStringLiteral("closed_at")}},
                 {QStringLiteral("cash_drawer_events"), {QStringLiteral("performed_at")}}})
            for (const QString& column : columns)
                db.execute(QStringLiteral("UPDATE %1 SET %2 = datetime($1, '+' || id || ' seconds') WHERE %2 IS NOT "
                                          "NULL")
                               .arg(table, column),
                           {noon});
        // The shift number carries its date as yyyyMMdd, so it is changed along with the times to
        // agree with them.
        m_t->db().execute(QStringLiteral("UPDATE shifts SET shift_number = replace(shift_number, $1, $2)"),
                          {days::today().toString(QStringLiteral("yyyyMMdd")),
                           days::today().addDays(-1).toString(QStringLiteral("yyyyMMdd"))});
        // Expenses hold a plain date, so there is no midday to set.
        m_t->db().execute(QStringLiteral("UPDATE expenses SET expense_date = $1"),
                          {days::today().addDays(-1).toString(Qt::ISODate)});
        // The highest ids mark where the first day ends, and todayThisDay moves only rows above
        // them. COALESCE gives 0 when there are none, so a day without returns still leaves a
        // usable mark.
        m_day1Sales = m_t->scalar(QStringLiteral("SELECT COALESCE(MAX(id), 0) FROM sales")).toLongLong();
        m_day1Returns = m_t->scalar(QStringLiteral("SELECT COALESCE(MAX(id), 0) FROM returns")).toLongLong();
    }

    // Day two's rows sit at today's midday too, so a run near midnight reads the same.
    void todayThisDay(int)
    {
        const QString noon = days::utcText(QDateTime(days::today(), QTime(12, 0)));
        Database db = m_t->db();
        // The id condition leaves the first day's sales where moveToYesterday put them.
        db.execute(QStringLiteral("UPDATE sales SET created_at = datetime($1, '+' || id || ' seconds'), sale_date = "
                                  "datetime($1, '+' || id || ' seconds') WHERE id > $2"),
                   {noon, m_day1Sales});
        db.execute(
            QStringLiteral("UPDATE returns SET return_date = datetime($1, '+' || id || ' seconds') WHERE id > $2"),
            {noon, m_day1Returns});
    }

    std::unique_ptr<TempHost> m_t;
    qint64 m_owner = 0;
    // The shift now open. Returns, voids, expenses and cash movements all go to it, even when the
    // sale belongs to the earlier one.
    qint64 m_shift = 0;
    qint64 m_day1Sales = 0;
    qint64 m_day1Returns = 0;
    QList<qint64> m_products;
    // In the order sold, over both days; voided sales stay in and are skipped where they must not
    // count.
    QList<Sale> m_sales;
    QList<Book> m_days;
    // By shift id. A sale stays in the book of the shift that made it, a return in that of the
    // shift that took it back.
    QMap<qint64, Book> m_shiftBooks;
    QMap<qint64, Drawer> m_drawers;
    // Cash counted at each close, in cents, kept so that the Z row's variance can be worked out
    // again at the end.
    QMap<qint64, qint64> m_counted;
};

// Runs without a GUI application, since nothing here opens a window.
QTEST_GUILESS_MAIN(TestLedger)
#include "tst_ledger.moc"
