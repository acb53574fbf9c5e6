// Guards the money path: a sale, its stock, its shift totals and its drawer ledger are written
// together or not at all and add up to the cent, and so are its refunds and voids; shift numbers follow the local day;
// one shift at a time; parked carts number and store as documented.
#include "support/fixtures.h"
#include "support/test_clock.h"

#include "app/common/amounts.h"
#include "app/common/formatters.h"
#include "app/sales/pos_controller.h"
#include "host/error.h"

#include <QtConcurrent/QtConcurrentRun>
#include <QTest>
#include <QTimeZone>

using namespace kovira;

// Drives the sale, shift, refund and parking services, and the till controller, against a
// temporary host, then reads the outcome back through returned records and direct SQL. Each test
// function and data row starts from what init() sets up: a cashier, an owner, one open shift with
// no cash in it and one product. A typical test builds cart lines with line(), sells them with
// sell() or completeSale(), and compares shift totals, drawer events, stock and audit entries.
// Table-driven tests pack their cases into short strings that the paired function takes apart.
// Tests of refusals also check that the tables stayed as they were.
class TestSalesCore : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and again before each data row, so numbering
    // starts afresh: the first sale is INV-00001, and a product added by a test gets id 2, which
    // some queries rely on.
    void init()
    {
        m_t = std::make_unique<TempHost>();
        m_user = fixtures::addUser(*m_t, {QStringLiteral("cash"), QStringLiteral("Cash Ier")});
        // The owner is needed because a cashier may not open, close or move cash in a shift;
        // drawerRules() shows the refusals.
        m_boss = fixtures::addUser(*m_t, {QStringLiteral("boss1"), QStringLiteral("Bo Ss"), QStringLiteral("owner")});
        // Opening with a float of 0 still writes one drawer event. That is why tests that expect
        // no cash movement compare the event count with 1, not 0.
        m_shift = shifts().openShift(m_boss, 0).id;
        // Price 850 and stock 10 are the base of most figures below: one unit sold leaves 9, and
        // 1000 in cash gives 150 back.
        m_product = addProduct(QStringLiteral("Sugar 1kg"), 850, 10);
    }
    // Runs after each test function and data row, also when it failed, so nothing carries over to
    // the next init().
    void cleanup() { m_t.reset(); }

    // Follows one cash sale through each place that records it. The payment and the drawer see the
    // 1000 handed over, while the shift totals see only the 850 that was kept.
    void cashSaleWithChange()
    {
        const SaleRecord r = sell({line(m_product, 1)}, {{QStringLiteral("cash"), 1000}});
        QCOMPARE(r.number(), QStringLiteral("INV-00001"));
        QCOMPARE(r.sale.amount_paid, 1000.0);
        QCOMPARE(r.change(), 150.0);
        QCOMPARE(r.customer_name, QStringLiteral("Walk-in"));
        // The stored payment is what the customer handed over, not what stayed in the drawer.
        QCOMPARE(value("SELECT amount FROM sale_payments").toDouble(), 1000.0);
        // The shift counts cash after change: 1000 - 150 = 850.
        QCOMPARE(value("SELECT cash_sales FROM shifts").toDouble(), 850.0);
        QCOMPARE(value("SELECT total_sales FROM shifts").toDouble(), 850.0);
        // The inner query orders the events before they are joined into one string. The ledger
        // runs 0, then +1000 for the sale, then -150 for the change, each step carrying its
        // running balance.
        QCOMPARE(value("SELECT group_concat(event_type || ':' || amount || ':' || balance_after, ' ') FROM "
                       "(SELECT * FROM cash_drawer_events ORDER BY id)")
                     .toString(),
                 QStringLiteral("open:0.0:0.0 sale:1000.0:1000.0 cash_out:150.0:850.0"));
        QCOMPARE(shifts().getCurrentBalance(m_shift), 850.0);
        QCOMPARE(value("SELECT quantity_on_hand FROM inventory").toLongLong(), 9);

        // Any audit entry still queued must be written before the log is read. The shift opening
        // in init() was logged too, so first() also relies on the newest entry coming first.
        m_t->app().auditService().waitForPendingWrites();
        const AuditLogRecord log = m_t->app().auditService().getLogs().first();
        QCOMPARE(log.description, QStringLiteral("INV-00001 — 850.00 (1 items)"));
        QCOMPARE(log.metadata, QStringLiteral("{\"payments\":[\"cash\"]}"));

        // Recomputing at close gives the same figure.
        shifts().updateShiftTotals(m_shift);
        QCOMPARE(value("SELECT cash_sales FROM shifts").toDouble(), 850.0);
    }

    // Worked VAT cases: each line's VAT by its class, rounded per line; the discount shared out
    // over the lines first; the lines add up to the sale to the cent.
    void vatCases_data()
    {
        // The mode picks two settings: "incl" sets both tax and included prices on, "addon" sets
        // tax on with included prices off, and "off" turns both off.
        QTest::addColumn<QString>("mode");  // incl (prices include VAT), addon, off
        QTest::addColumn<QString>("lines"); // class:price:quantity, …
        QTest::addColumn<double>("discount");
        QTest::addColumn<QString>("totals");  // subtotal|discount|vat|total
        QTest::addColumn<QString>("lineVat"); // each line's VAT
        QTest::addColumn<QString>("summary"); // class taxable/vat …
        // VAT inside a price is price × rate / (100 + rate): 116 × 16 / 116 = 16.00, which leaves
        // 100.00 taxable. The total stays at 116.00.
        QTest::newRow("included, standard") << "incl"
                                            << "B:116:1" << 0.0 << "116.00|0.00|16.00|116.00"
                                            << "16.00"
                                            << "B 100.00/16.00";
        // Only B (16 %) and E (8 %) carry VAT: 16.00 from 116 and 8.00 from 108. A, C and D keep
        // their full 100.00 as taxable with 0.00 VAT.
        QTest::newRow("included, every class")
            << "incl"
            << "A:100:1,B:116:1,C:100:1,D:100:1,E:108:1" << 0.0 << "524.00|0.00|24.00|524.00"
            << "0.00 16.00 0.00 0.00 8.00"
            << "A 100.00/0.00 B 100.00/16.00 C 100.00/0.00 D 100.00/0.00 E 100.00/8.00";
        // 21.60 off 216.00 is 10 %, so the lines become 104.40 and 90.00. The VAT is then taken
        // from the reduced line: 104.40 × 16 / 116 = 14.40, leaving 90.00 taxable.
        QTest::newRow("included, a discount shared over two classes")
            << "incl"
            << "B:116:1,A:100:1" << 21.6 << "216.00|21.60|14.40|194.40"
            << "14.40 0.00"
            << "A 90.00/0.00 B 90.00/14.40";
        // Each line holds 0.99 × 16 / 116 = 0.1366, rounded to 0.14, and three of them make 0.42.
        // Taking the VAT from the sum of 2.97 would give 0.41, so this row tells the two ways of
        // rounding apart.
        QTest::newRow("included, rounded per line") << "incl"
                                                    << "B:0.99:1,B:0.99:1,B:0.99:1" << 0.0 << "2.97|0.00|0.42|2.97"
                                                    << "0.14 0.14 0.14"
                                                    << "B 2.55/0.42";
        // The line is 3 × 10.80 = 32.40, and 32.40 × 8 / 108 = 2.40, which leaves 30.00 taxable.
        QTest::newRow("included, three units") << "incl"
                                               << "E:10.80:3" << 0.0 << "32.40|0.00|2.40|32.40"
                                               << "2.40"
                                               << "E 30.00/2.40";
        // With VAT on top, the price is the taxable amount and the tax raises the total: 100.00 +
        // 16.00 = 116.00.
        QTest::newRow("on top, standard") << "addon"
                                          << "B:100:1" << 0.0 << "100.00|0.00|16.00|116.00"
                                          << "16.00"
                                          << "B 100.00/16.00";
        // Each line uses its own class: 16.00 on B, 8.00 on E and nothing on A, so 250.00 + 24.00
        // = 274.00.
        QTest::newRow("on top, mixed classes") << "addon"
                                               << "B:100:1,E:100:1,A:50:1" << 0.0 << "250.00|0.00|24.00|274.00"
                                               << "16.00 8.00 0.00"
                                               << "A 50.00/0.00 B 100.00/16.00 E 100.00/8.00";
        // The discount comes off before the VAT is worked out: 200 - 50 = 150, 16 % of that is
        // 24.00, and the total is 174.00. Tax on the full 200 would have been 32.00.
        QTest::newRow("on top, after a discount") << "addon"
                                                  << "B:200:1" << 50.0 << "200.00|50.00|24.00|174.00"
                                                  << "24.00"
                                                  << "B 150.00/24.00";
        // With tax off the lines still appear under their classes in the summary, but with 0.00
        // VAT, and the whole line counts as taxable.
        QTest::newRow("tax off: classes play no part") << "off"
                                                       << "B:116:1,E:50:2" << 0.0 << "216.00|0.00|0.00|216.00"
                                                       << "0.00 0.00"
                                                       << "B 116.00/0.00 E 100.00/0.00";
    }
    // Tests the calculation alone: the cart is built in memory and given to computeTotals(), with
    // no sale written.
    void vatCases()
    {
        QFETCH(QString, mode);
        QFETCH(QString, lines);
        QFETCH(double, discount);
        QFETCH(QString, totals);
        QFETCH(QString, lineVat);
        QFETCH(QString, summary);
        // Starts from an empty set of settings, so the outcome depends only on the four tax keys
        // inserted here.
        Settings s;
        s.insert(QStringLiteral("tax_enabled"),
                 mode == QLatin1String("off") ? QStringLiteral("0") : QStringLiteral("1"));
        s.insert(QStringLiteral("prices_include_tax"),
                 mode == QLatin1String("incl") ? QStringLiteral("1") : QStringLiteral("0"));
        s.insert(QStringLiteral("tax_rate"), QStringLiteral("16"));
        s.insert(QStringLiteral("tax_rate_e"), QStringLiteral("8"));
        QList<CartLine> cart;
        for (const QString& l : lines.split(u',')) {
            const QStringList f = l.split(u':');
            Product p;
            // Gives each line its own product id, 1, 2, 3 and so on, so equal-looking lines such
            // as the three at 0.99 stand for separate products.
            p.id = cart.size() + 1;
            p.tax_class = f.at(0);
            p.selling_price = f.at(1).toDouble();
            cart.append(CartLine{p, f.at(2).toLongLong()});
        }
        const Totals t = computeTotals(cart, discount, s);
        // Fixes two decimals, so amounts can be compared as text with the strings in the table.
        const auto money = [](double v) { return QString::number(v, 'f', 2); };
        QCOMPARE(QStringList({money(t.subtotal), money(t.discount), money(t.tax), money(t.total)}).join(u'|'), totals);
        QStringList vats;
        // The sums are kept in whole cents, so the comparison with the sale's total and tax is
        // exact and free of floating-point drift.
        qint64 paid = 0, inside = 0;
        for (const LineAmounts& a : t.lines) {
            vats << money(a.vat);
            paid += amounts::cents(a.total);
            inside += amounts::cents(a.vat);
        }
        QCOMPARE(vats.join(u' '), lineVat);
        QCOMPARE(paid, amounts::cents(t.total));
        QCOMPARE(inside, amounts::cents(t.tax));
        QStringList classes;
        // The classes come out in letter order rather than cart order: the discount row has B
        // first in its cart but A first in its summary.
        for (const VatLine& v : t.byClass())
            classes << v.taxClass + u' ' + money(v.taxable) + u'/' + money(v.vat);
        QCOMPARE(classes.join(u' '), summary);
    }

    // A sale priced with VAT included: each line stores its class and VAT, and a partial return
    // gives back that line's VAT, whatever the rates are later.
    void vatKeptOnTheLinesAndReturned()
    {
        // The tax settings go into a local copy that is handed to completeSale(). The stored
        // settings are changed only further down, after the sale.
        Settings s = m_t->app().db().getSettings();
        s.insert(QStringLiteral("tax_enabled"), QStringLiteral("1"));
        s.insert(QStringLiteral("prices_include_tax"), QStringLiteral("1"));
        s.insert(QStringLiteral("tax_rate"), QStringLiteral("16"));
        NewProduct milk;
        milk.name = QStringLiteral("Milk");
        milk.sku = QStringLiteral("MILK");
        milk.selling_price = 58;
        milk.opening_stock = 10;
        milk.tax_class = QStringLiteral("A");
        const qint64 exempt = m_t->app().catalogStore().addProduct(milk).id;
        const qint64 soap = addProduct(QStringLiteral("Soap"), 116, 10); // standard
        // Two soaps at 116 and one milk at 58 make 290. The VAT inside is 232 × 16 / 116 = 32 for
        // the soap and nothing for the class A milk.
        const SaleRecord sale = m_t->app().saleService().completeSale(
            {line(soap, 2), line(exempt, 1)}, 1, {{QStringLiteral("cash"), 290}}, s, m_shift, m_user);
        QCOMPARE(sale.total(), 290.0);
        QCOMPARE(sale.sale.tax_amount, 32.0);
        QVERIFY(sale.sale.prices_include_tax);
        QVERIFY(sale.sale.customer_tax_pin.isEmpty());
        // A business customer's PIN goes on the invoice as a PIN, or the sale is not written.
        const SaleRecord invoiced = m_t->app().saleService().completeSale(
            {line(soap, 1)}, 1, {{QStringLiteral("card"), 116}}, s, m_shift, m_user, 0, QStringLiteral("p051 234567x"));
        // The PIN was typed in small letters with a blank. It is stored in capitals with the blank
        // taken out.
        QCOMPARE(invoiced.sale.customer_tax_pin, QStringLiteral("P051234567X"));
        try {
            m_t->app().saleService().completeSale({line(soap, 1)}, 1, {{QStringLiteral("card"), 116}}, s, m_shift,
                                                  m_user, 0, QStringLiteral("0712345678"));
            QFAIL("a phone number taken for a tax PIN");
        } catch (const Error& e) {
            QCOMPARE(e.kind(), ErrorKind::Validation);
        }
        // Two sales stand, the first one and the invoiced one. The attempt with the phone number
        // left no row.
        QCOMPARE(value("SELECT COUNT(*) FROM sales").toLongLong(), 2);
        // With prices that include VAT, the line's tax sits in vat_amount and tax_amount stays 0.
        // line_total is the full price, 232 for the two soaps.
        QCOMPARE(value("SELECT GROUP_CONCAT(tax_class || ':' || vat_amount || ':' || tax_amount || ':' || line_total, "
                       "' ') FROM sale_items WHERE sale_id = 1")
                     .toString(),
                 QStringLiteral("B:32.0:0.0:232.0 A:0.0:0.0:58.0"));
        // The rate changes after the sale.
        fixtures::setSettings(*m_t, {{QStringLiteral("tax_rate"), QStringLiteral("20")}});
        // The lines come back in the order they were sold: index 0 is the soap and index 1 the
        // milk.
        QList<RefundLine> back = refunds().getSaleItems(sale.id());
        back[0].quantity_returned = 1;
        back[1].quantity_returned = 1;
        const RefundResult r = refunds().processRefund(
            {sale.id(), QStringLiteral("Returned"), QStringLiteral("cash"), back, {}, m_boss, m_shift});
        // One soap and one milk go back at the price paid: 116 + 58 = 174. The tax part comes from
        // the VAT stored on the sale line, so the new rate of 20 does not touch it.
        QCOMPARE(r.refund_amount, 174.0);
        QCOMPARE(r.tax_amount, 16.0); // half the soap's VAT; the milk had none
    }

    // Sells 3 units of a product with 1 in stock, with a discount and VAT on top. The sale is not
    // refused for lack of stock; the count stops at zero instead.
    void taxDiscountAndStockFloor()
    {
        Settings s = m_t->app().db().getSettings();
        s.insert(QStringLiteral("tax_enabled"), QStringLiteral("1"));
        s.insert(QStringLiteral("prices_include_tax"), QStringLiteral("0")); // VAT added on top
        s.insert(QStringLiteral("tax_rate"), QStringLiteral("16"));
        const qint64 one = addProduct(QStringLiteral("Pen"), 100, 1);
        // 3 × 100 = 300, less the discount of 200, leaves 100. With 16 % on top the total is 116,
        // which the card covers exactly.
        const SaleRecord r = m_t->app().saleService().completeSale({line(one, 3)}, 1, {{QStringLiteral("card"), 116}},
                                                                   s, m_shift, m_user, 200);
        QCOMPARE(r.sale.tax_amount, 16.0);
        QCOMPARE(r.total(), 116.0);
        QCOMPARE(value("SELECT quantity_on_hand FROM inventory WHERE product_id = 2").toLongLong(), 0); // not -2
        QCOMPARE(value("SELECT card_sales FROM shifts").toDouble(), 116.0);
        QCOMPARE(value("SELECT COUNT(*) FROM cash_drawer_events").toLongLong(), 1); // no cash, no drawer event
        // 100 - 10 = 90, and 90 × 1.16 = 104.40.
        QCOMPARE(computeTotals({line(one, 1)}, 10, s).total, 104.4);
    }

    // Each row pays the full 850 by one kind of payment and names the shift column that must rise.
    // A bank transfer has no column of its own, so only the total shows it.
    void paymentKinds_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<double>("amount");
        QTest::addColumn<QString>("shiftColumns"); // cash|card|mobile|total
        QTest::newRow("card") << "card" << 850.0 << "0.0|850.0|0.0|850.0";
        QTest::newRow("mobile money") << "mobile_money" << 850.0 << "0.0|0.0|850.0|850.0";
        QTest::newRow("mpesa counts as mobile") << "mpesa" << 850.0 << "0.0|0.0|850.0|850.0";
        QTest::newRow("bank transfer only in total") << "bank_transfer" << 850.0 << "0.0|0.0|0.0|850.0";
    }
    void paymentKinds()
    {
        QFETCH(QString, type);
        QFETCH(double, amount);
        QFETCH(QString, shiftColumns);
        // The same reference goes with each type. It is ten letters and digits, so it also passes
        // the check on M-Pesa codes, and using it in two rows is no clash because each row has its
        // own database.
        const SaleRecord r = sell({line(m_product, 1)}, {{type, amount, QStringLiteral("QJN2T4XY8A")}});
        QCOMPARE(r.sale.payment_status, QStringLiteral("paid"));
        // Each row pays in full, so this comes to 850 - 850 = 0 still due.
        QCOMPARE(value("SELECT amount_due FROM sales").toDouble(), 850.0 - amount);
        QCOMPARE(value("SELECT cash_sales || '|' || card_sales || '|' || mobile_money_sales || '|' || total_sales "
                       "FROM shifts")
                     .toString(),
                 shiftColumns);
        // The only event is the opening of the shift; payments other than cash leave the drawer's
        // ledger alone.
        QCOMPARE(value("SELECT COUNT(*) FROM cash_drawer_events").toLongLong(), 1);
        QCOMPARE(value("SELECT COUNT(*) FROM sale_payments").toLongLong(), 1);
    }

    // One sale paid several ways: together the payments cover it, only cash gives change, and
    // an M-Pesa code (typed from the customer's message) pays one sale once.
    void splitPayments_data()
    {
        // An entry without a reference has two fields instead of three.
        QTest::addColumn<QString>("payments"); // type:amount[:reference], …
        // The first character decides how the row is read: a digit means the sale goes through and
        // these are its figures, anything else is the start of the expected refusal.
        QTest::addColumn<QString>("outcome");  // cash|card|mobile|total|change|drawer, or the refusal
        // 500 + 350 = 850 exactly, so there is no change and the drawer holds the 500 in cash.
        QTest::newRow("cash part and M-Pesa code") << "cash:500,mpesa:350:QJN2T4XY8A"
                                                   << "500.0|0.0|350.0|850.0|0.0|500.0";
        // After 350 by card, 500 is still due. The 1000 in cash gives 500 back, so cash sales and
        // drawer both come to 500, not 1000.
        QTest::newRow("card part, cash over") << "card:350,cash:1000"
                                              << "500.0|350.0|0.0|850.0|500.0|500.0";
        // The transfer of 100 is seen only in the total: 500 + 250 makes 750, yet the total is
        // 850.
        QTest::newRow("three ways") << "bank_transfer:100:TRF-1,card:250,cash:500"
                                    << "500.0|250.0|0.0|850.0|0.0|500.0";
        // Capitals are made and blanks removed before the length is checked, so this counts as the
        // ten-character code QJN2T4XY8A.
        QTest::newRow("code typed in small letters with blanks") << "mpesa:850:qjn2 t4xy8a"
                                                                 << "0.0|0.0|850.0|850.0|0.0|0.0";
        // 500 + 300 = 800, which is 50.00 short of 850.
        QTest::newRow("short") << "cash:500,card:300"
                               << "The payments do not cover the total: 50.00 still due";
        // The card alone is charged 900 for a sale of 850. The excess cannot be handed back from a
        // card payment.
        QTest::newRow("card beyond the total") << "cash:100,card:900"
                                               << "Only cash gives change";
        // Nine characters, one too few.
        QTest::newRow("code too short") << "mpesa:850:QJN2T4XY8"
                                        << "An M-Pesa code is 10 letters and digits";
        // Ten characters, so the length is right and the dash alone causes the refusal.
        QTest::newRow("code with a dash") << "mpesa:850:QJN2T-XY8A"
                                          << "An M-Pesa code is 10 letters and digits";
        // 400 + 450 covers the 850 and the code is well formed, so only its repetition within the
        // sale is refused.
        QTest::newRow("code twice") << "mpesa:400:QJN2T4XY8A,mpesa:450:QJN2T4XY8A"
                                    << "M-Pesa code QJN2T4XY8A is entered twice";
        // This code was spent on the small sale that splitPayments() makes first, and the refusal
        // names that sale.
        QTest::newRow("code of an earlier sale") << "mpesa:850:RKL9M2PQ7Z"
                                                 << "M-Pesa code RKL9M2PQ7Z was already used on sale INV-00001";
        // 1000 - 150 adds up to exactly 850, so a check on the sum alone would let it pass; the
        // sign has to be checked for each payment.
        QTest::newRow("negative part") << "cash:1000,card:-150"
                                       << "A payment cannot be negative";
    }
    // Runs one row against a shift that already holds a sale, so the shift figures are compared as
    // differences from before.
    void splitPayments()
    {
        QFETCH(QString, payments);
        QFETCH(QString, outcome);
        const qint64 second = addProduct(QStringLiteral("Salt"), 40, 10);
        // Uses up one M-Pesa code for the row that repeats it, and puts 40 into the shift's mobile
        // and total columns.
        sell({line(second, 1)}, {{QStringLiteral("mpesa"), 40, QStringLiteral("RKL9M2PQ7Z")}}); // INV-00001
        const QString before = value("SELECT cash_sales || '|' || card_sales || '|' || mobile_money_sales || '|' || "
                                     "total_sales FROM shifts")
                                   .toString();
        QList<PaymentEntry> entries;
        for (const QString& part : payments.split(u',')) {
            const QStringList f = part.split(u':');
            // value(2) gives an empty string when the entry has no reference, where at(2) would
            // read past the end of the list.
            entries.append(PaymentEntry{f.at(0), f.at(1).toDouble(), f.value(2)});
        }
        const qint64 sales = value("SELECT COUNT(*) FROM sales").toLongLong();
        if (!outcome.front().isDigit()) {
            try {
                sell({line(m_product, 1)}, entries);
                QFAIL("the sale went through");
            } catch (const Error& e) {
                // Only the beginning is compared, so the message may go on after the expected
                // words.
                QVERIFY2(e.message().startsWith(outcome), qPrintable(e.message()));
            }
            // Only the 40 sale from the setup may be there after a refusal.
            QCOMPARE(value("SELECT COUNT(*) FROM sales").toLongLong(), sales);
            return;
        }
        const SaleRecord r = sell({line(m_product, 1)}, entries);
        QCOMPARE(r.payments.size(), entries.size());
        const QStringList shift = before.split(u'|');
        const QStringList got = value("SELECT cash_sales || '|' || card_sales || '|' || mobile_money_sales || '|' || "
                                      "total_sales FROM shifts")
                                    .toString()
                                    .split(u'|');
        // Holds the growth of the four shift columns, then the change and the drawer. For the
        // first row the mobile column goes from 40 to 390, giving 350.0.
        QStringList delta;
        for (int i = 0; i < 4; ++i)
            delta << QString::number(got.at(i).toDouble() - shift.at(i).toDouble(), 'f', 1);
        // The drawer balance is used as it stands, not as a difference. It was 0 before this sale,
        // since the shift opened with no cash and the earlier sale was paid by M-Pesa.
        delta << QString::number(r.change(), 'f', 1) << QString::number(shifts().getCurrentBalance(m_shift), 'f', 1);
        QCOMPARE(delta.join(u'|'), outcome);
        // The stored payments are the sale's parts, as the shift recomputes them at close.
        QCOMPARE(value("SELECT COUNT(*) FROM sale_payments WHERE sale_id = $1", {r.sale.id}).toLongLong(),
                 entries.size());
        // Works the shift totals out again from what is stored. They must equal the figures that
        // were added up sale by sale, the earlier sale's 40 included.
        shifts().updateShiftTotals(m_shift);
        QCOMPARE(value("SELECT cash_sales || '|' || card_sales || '|' || mobile_money_sales FROM shifts").toString(),
                 QStringList(got.mid(0, 3)).join(u'|'));
        // Checks the cleaned-up form of the code: the row typed as "qjn2 t4xy8a" must be stored in
        // capitals without the blank, or a later repeat would not be recognised.
        if (payments.contains(u"mpesa"))
            QCOMPARE(value("SELECT reference_number FROM sale_payments sp JOIN payment_methods pm ON pm.id = "
                           "sp.payment_method_id WHERE sale_id = $1 AND pm.type = 'mpesa'",
                           {r.sale.id})
                         .toString(),
                     QStringLiteral("QJN2T4XY8A"));
    }

    // Money back to the original payment of a sale paid several ways goes back by each way in
    // proportion, so the last return gives back exactly what each way kept; its cash part leaves
    // the drawer. The shift's refunds are listed by the way the money went back.
    void refundsBySplitPayment_data()
    {
        QTest::addColumn<int>("units");        // sold, at 100 each
        QTest::addColumn<QString>("payments"); // type:amount[:reference], …
        QTest::addColumn<QString>("returns");  // units:how; … (o original payment, c cash, s store credit)
        QTest::addColumn<QString>("parts");    // how each refund went back; …
        QTest::addColumn<QString>("byMethod"); // the shift's refund lines
        QTest::addColumn<double>("drawerOut");
        // The sale was paid 40 % in cash and 60 % by M-Pesa. Three units give 300 as 120 + 180,
        // the other seven 700 as 280 + 420, which adds up to the original 400 and 600.
        QTest::newRow("cash and M-Pesa, in two returns") << 10 << "cash:400,mpesa:600:QJN2T4XY8A"
                                                         << "3:o;7:o"
                                                         << "Cash 120.00 + M-Pesa 180.00;Cash 280.00 + M-Pesa 420.00"
                                                         << "Lipa na M-Pesa 600.00 ×2, Cash 400.00 ×2" << 400.0;
        // 1300 was handed over for 1000, so 300 went back as change and the cash part kept is 700.
        // The refund follows payment order, while the report lists the larger amount first.
        QTest::newRow("the change comes off the cash") << 10 << "card:300,cash:1000"
                                                       << "10:o"
                                                       << "Card 300.00 + Cash 700.00"
                                                       << "Cash 700.00 ×1, Card 300.00 ×1" << 700.0;
        // Half of a sale paid only in cash: 5 × 100 = 500 leaves the drawer.
        QTest::newRow("a cash sale is a cash refund") << 10 << "cash:1000"
                                                      << "5:o"
                                                      << "Cash 500.00"
                                                      << "Cash 500.00 ×1" << 500.0;
        // The first 100.00 splits into 33.34 + 33.33 + 33.33, with the odd cent going to the first
        // way. The second return gives what each way has left of its 100.00: 66.66, 66.67 and
        // 66.67. The report lines tie at 100.00 and come in name order.
        QTest::newRow("three ways share the cents")
            << 3 << "cash:100,card:100,mpesa:100:QJN2T4XY8A"
            << "1:o;2:o"
            << "Cash 33.34 + Card 33.33 + M-Pesa 33.33;Cash 66.66 + Card 66.67 + M-Pesa 66.67"
            << "Card 100.00 ×2, Cash 100.00 ×2, Lipa na M-Pesa 100.00 ×2" << 100.0;
        // 200 goes to store credit and 300 out in cash, leaving 500. That still splits 40 to 60
        // into 200 + 300, although cash was already given back. The drawer loses 300 + 200 = 500.
        QTest::newRow("store credit and cash before, the rest by the methods")
            << 10 << "cash:400,mpesa:600:QJN2T4XY8A"
            << "2:s;3:c;5:o"
            << "Store credit 200.00;Cash 300.00;Cash 200.00 + M-Pesa 300.00"
            << "Cash 500.00 ×2, Lipa na M-Pesa 300.00 ×1, Store credit 200.00 ×1" << 500.0;
    }
    // Plays the returns one after another on a single sale, then checks the shift's report against
    // the money that went back.
    void refundsBySplitPayment()
    {
        QFETCH(int, units);
        QFETCH(QString, payments);
        QFETCH(QString, returns);
        QFETCH(QString, parts);
        QFETCH(QString, byMethod);
        QFETCH(double, drawerOut);
        const qint64 item = addProduct(QStringLiteral("Kettle"), 100, 20);
        QList<PaymentEntry> entries;
        for (const QString& part : payments.split(u',')) {
            const QStringList f = part.split(u':');
            entries.append(PaymentEntry{f.at(0), f.at(1).toDouble(), f.value(2)});
        }
        const SaleRecord sale = sell({line(item, units)}, entries);
        // Taken after the sale, so the difference at the end is due to the refunds alone.
        const double before = shifts().getCurrentBalance(m_shift);
        static const QHash<QString, QString> ways = {{QStringLiteral("o"), QStringLiteral("original_payment")},
                                                     {QStringLiteral("c"), QStringLiteral("cash")},
                                                     {QStringLiteral("s"), QStringLiteral("store_credit")}};
        QStringList gave;
        for (const QString& step : returns.split(u';')) {
            // Read again for each return, since the amount for the next units depends on what
            // earlier returns gave back.
            QList<RefundLine> lines = refunds().getSaleItems(sale.id());
            lines.first().quantity_returned = step.section(u':', 0, 0).toInt();
            const QString way = ways.value(step.section(u':', 1));
            // What the dialog proposes is what the refund gives back.
            const QList<RefundPart> proposed = RefundService::splitOver(
                refunds().getPaymentsLeft(sale.id()), lines.first().refundFor(lines.first().quantity_returned));
            const RefundResult r =
                refunds().processRefund({sale.id(), QStringLiteral("Returned"), way, lines, {}, m_boss, m_shift});
            QStringList shown;
            // These lines use the short word "M-Pesa", while the shift report further down shows
            // the method's name, "Lipa na M-Pesa".
            for (const auto& [word, amount] : r.methodLines())
                shown << word + u' ' + QString::number(amount, 'f', 2);
            gave << shown.join(QStringLiteral(" + "));
            // Parts are compared only where the refund has them; a refund sent to store credit,
            // for example, has no need of a split over the payments.
            if (!r.parts.isEmpty()) {
                QCOMPARE(r.parts.size(), proposed.size());
                for (qsizetype i = 0; i < proposed.size(); ++i)
                    QCOMPARE(r.parts.at(i).amount, proposed.at(i).amount);
            }
        }
        QCOMPARE(gave.join(u';'), parts);
        const XReport x = m_t->app().db().getXReport(m_shift);
        QStringList lines;
        qint64 total = 0;
        // Adds the report's lines in cents, so that they can be compared exactly with the report's
        // total of returns.
        for (const ledger::MethodLine& m : x.sales.refunds) {
            lines << QStringLiteral("%1 %2 ×%3").arg(m.method, QString::number(m.amount, 'f', 2)).arg(m.count);
            total += amounts::cents(m.amount);
        }
        QCOMPARE(lines.join(QStringLiteral(", ")), byMethod);
        QCOMPARE(total, amounts::cents(x.sales.returns));
        QCOMPARE(x.drawer.cashRefunds, drawerOut);
        // Only the cash part may leave the drawer. In the first row 1000 is refunded, but the
        // balance falls by just 400.
        QCOMPARE(shifts().getCurrentBalance(m_shift), before - drawerOut);
        // The report's separate drawer lines must add up to the cash it expects to find.
        QCOMPARE(x.drawer.linesTotal(), x.drawer.expected);
    }

    // Sells nine times to the walk-in customer and once to a named one, which uses the whole stock
    // of 10. Numbering must move on to two digits without losing its zeros.
    void namedCustomerAndNumbering()
    {
        // This customer gets id 2, because id 1 is the walk-in customer that sell() uses.
        m_t->app().catalogStore().addCustomer(NewCustomer{QStringLiteral("Wanjiru")});
        for (int i = 0; i < 9; ++i)
            sell({line(m_product, 1)}, {{QStringLiteral("cash"), 850}});
        const SaleRecord tenth = m_t->app().saleService().completeSale(
            {line(m_product, 1)}, 2, {{QStringLiteral("cash"), 850}}, m_t->app().db().getSettings(), m_shift, m_user);
        QCOMPARE(tenth.number(), QStringLiteral("INV-00010"));
        // The record returned by completeSale() leaves a named customer's name empty. The list
        // read by getSales() fills it in, as checked below.
        QVERIFY(tenth.customer_name.isEmpty());
        // Only the tenth sale belongs to this customer: one order of 850.
        QCOMPARE(value("SELECT total_orders || '|' || total_purchases FROM customers WHERE id = 2").toString(),
                 QStringLiteral("1|850.0"));
        // Nine sales went to the walk-in customer, yet no order count is kept for them.
        QCOMPARE(value("SELECT total_orders FROM customers WHERE id = 1").toLongLong(), 0);

        QCOMPARE(m_t->app().db().getSales().size(), 10); // the facade forwards to the sale service
        // The argument limits how many sales come back, and the newest comes first, so INV-00010
        // heads the three.
        const QList<SaleRecord> listed = m_t->app().saleService().getSales(3);
        QCOMPARE(listed.size(), 3);
        QCOMPARE(listed.first().number(), QStringLiteral("INV-00010"));
        QCOMPARE(listed.first().customer_name, QStringLiteral("Wanjiru"));
        QCOMPARE(listed.first().served_by_name, QStringLiteral("Cash Ier"));
        QCOMPARE(listed.first().items.first().name, QStringLiteral("Sugar 1kg"));
        QCOMPARE(listed.first().payments.first().type, QStringLiteral("cash"));
    }

    // Breaks a sale inside its transaction and checks each table it writes to, so that no
    // half-written sale can pass unnoticed.
    void failureLeavesNoTrace()
    {
        // A sale to a named customer updates that customer's totals, and this trigger makes the
        // update fail. Adding the customer is an insert, so it still works with the trigger in
        // place.
        m_t->db().execute(
            QStringLiteral("CREATE TRIGGER boom BEFORE UPDATE ON customers BEGIN SELECT RAISE(ABORT, 'disk "
                           "full'); END"));
        m_t->app().catalogStore().addCustomer(NewCustomer{QStringLiteral("Wanjiru")});
        QVERIFY_THROWS_EXCEPTION(
            Error, m_t->app().saleService().completeSale({line(m_product, 2)}, 2, {{QStringLiteral("cash"), 2000}},
                                                         m_t->app().db().getSettings(), m_shift, m_user));
        for (const char* table : {"sales", "sale_items", "sale_payments"})
            QCOMPARE(m_t->scalar(QStringLiteral("SELECT COUNT(*) FROM ") + QLatin1String(table)).toLongLong(), 0);
        QCOMPARE(value("SELECT quantity_on_hand FROM inventory").toLongLong(), 10);
        QCOMPARE(value("SELECT total_sales FROM shifts").toDouble(), 0.0);
        // The one event left is the opening of the shift.
        QCOMPARE(value("SELECT COUNT(*) FROM cash_drawer_events").toLongLong(), 1);
        // Waits first, so that an audit entry still queued for the failed sale would be there to
        // be counted.
        m_t->app().auditService().waitForPendingWrites();
        // Filters on the sale actions, because the opening of the shift left an entry of its own.
        QCOMPARE(value("SELECT COUNT(*) FROM activity_logs WHERE action LIKE 'sale:%'").toLongLong(), 0);
    }

    // Takes one shift from the refused second opening through cash in and out to its closing
    // report.
    void shiftLifecycle()
    {
        ShiftService& s = shifts();
        // Checks only that an error is thrown. The macro gives no access to the message, so the
        // same call is repeated below to read it.
        QVERIFY_THROWS_EXCEPTION(Error, s.openShift(m_boss, 100));
        try {
            s.openShift(m_boss, 100);
        } catch (const Error& e) {
            QCOMPARE(e.message(), QStringLiteral("A shift is already open. Close it before opening a new one."));
        }
        // Two refused attempts later, the shift from init() is still the only one.
        QCOMPARE(value("SELECT COUNT(*) FROM shifts").toLongLong(), 1);
        s.cashIn(m_shift, 500, m_boss, QStringLiteral("float"));
        s.cashOut(m_shift, 200, m_boss, QStringLiteral("petty"));
        // 0 + 500 - 200 = 300.
        QCOMPARE(s.getCurrentBalance(m_shift), 300.0);
        const ShiftRecord open = *s.getOpenShift();
        // The time carries a trailing Z, which marks it as UTC.
        QVERIFY(open.opened_at.endsWith(u'Z'));
        QVERIFY(open.closed_at.isEmpty());
        QCOMPARE(open.opened_by_name, QStringLiteral("Bo Ss"));

        // 300 counted equals 300 expected, so the variance is 0. The blank note is kept as typed
        // on the shift, while the drawer event gets the text "Shift closed" in its place.
        const ShiftRecord closed = s.closeShift(m_shift, 300, m_boss, QStringLiteral("   "));
        QCOMPARE(closed.status, QStringLiteral("closed"));
        QCOMPARE(*closed.expected_cash, 300.0);
        QCOMPARE(closed.notes, QStringLiteral("   "));
        QCOMPARE(value("SELECT notes FROM cash_drawer_events ORDER BY id DESC LIMIT 1").toString(),
                 QStringLiteral("Shift closed"));
        const ShiftReport report = s.getShiftReport(m_shift, m_boss);
        QCOMPARE(*report.drawer.variance(), 0.0);
        QCOMPARE(report.drawer.cashIn, 500.0);
        QCOMPARE(report.drawer.cashOut, 200.0);
        QCOMPARE(report.drawer.linesTotal(), report.drawer.expected);
        QVERIFY(!s.getOpenShift());
        QVERIFY_THROWS_EXCEPTION(Error, s.getShiftReport(999, m_boss));

        // A shift with no events has expected cash 0.
        m_t->db().execute(QStringLiteral("INSERT INTO shifts (shift_number, user_id) VALUES ('SH-X', $1)"), {m_user});
        QCOMPARE(
            s.getShiftReport(
                 m_t->scalar(QStringLiteral("SELECT id FROM shifts WHERE shift_number = 'SH-X'")).toLongLong(), m_boss)
                .drawer.expected,
            0.0);
    }

    // The drawer's rules hold in the service, whoever calls: a cashier without shifts:manage moves
    // nothing, amounts must be positive, only the open shift takes cash, and no more comes out
    // than is in. Each refusal says why and writes nothing.
    void drawerRules_data()
    {
        QTest::addColumn<QString>("action");
        // The full message expected, or empty when the action must succeed.
        QTest::addColumn<QString>("refusal");
        const QString noRight = QStringLiteral("You don't have permission to open, close or move cash in a shift");
        QTest::newRow("cashier takes cash out") << "cashier out 100" << noRight;
        QTest::newRow("cashier adds cash") << "cashier in 100" << noRight;
        QTest::newRow("cashier closes the shift") << "cashier close" << noRight;
        QTest::newRow("cash in of a negative amount") << "boss in -500"
                                                      << "Enter a valid amount";
        QTest::newRow("cash out of nothing") << "boss out 0"
                                             << "Enter a valid amount";
        // One cent more than the 1000 in the drawer. Together with the last row, which takes
        // exactly 1000, it fixes the limit: the whole balance may go out, but nothing beyond it.
        QTest::newRow("more out than is in") << "boss out 1000.01"
                                             << "Amount exceeds current cash balance";
        // The word "blank" makes drawerRules() send two spaces as the note, so a note of spaces
        // must count as none.
        QTest::newRow("cash movement without a reason") << "boss in 5 blank"
                                                        << "Notes are required for cash movements";
        // The %1 is filled with the shift's id in drawerRules(), because the id is not known when
        // the table is built.
        QTest::newRow("cash into a closed shift") << "boss in 5 closed"
                                                  << "Shift %1 is not open";
        // An amount below zero is refused as a cash count too; a count of 0 is accepted elsewhere
        // in these tests.
        QTest::newRow("a negative count") << "boss close -1"
                                          << "Enter a valid cash count";
        QTest::newRow("all of it out") << "boss out 1000"
                                       << "";
    }
    // Takes an action such as "boss out 1000" apart into who acts, what they do and how much, then
    // compares the error text with the row's refusal.
    void drawerRules()
    {
        QFETCH(QString, action);
        QFETCH(QString, refusal);
        ShiftService& s = shifts();
        // Gives each row 1000 in the drawer, so refusals about the user, the note or the sign are
        // not mixed up with a lack of cash.
        s.cashIn(m_shift, 1000, m_boss, QStringLiteral("float"));
        qint64 shift = m_shift;
        // Matches "closed" but not "cashier close", so only the row about a closed shift is closed
        // beforehand.
        if (action.endsWith(QLatin1String("closed"))) {
            s.closeShift(m_shift, 1000, m_boss);
            refusal = refusal.arg(m_shift);
        }
        // Counted after the set-up, so the float and an early closing are not taken for something
        // the refused action wrote.
        const qint64 events = value("SELECT COUNT(*) FROM cash_drawer_events").toLongLong();
        const QStringList words = action.split(u' ');
        const qint64 who = words.at(0) == QLatin1String("cashier") ? m_user : m_boss;
        // Only actions with a third word carry an amount. "cashier close" has none, and the
        // closing call below then counts 0 instead of this 5.
        const double amount = words.size() > 2 ? words.at(2).toDouble() : 5;
        const QString notes = action.endsWith(QLatin1String("blank")) ? QStringLiteral("  ") : QStringLiteral("why");
        QString got;
        try {
            if (words.at(1) == QLatin1String("in"))
                s.cashIn(shift, amount, who, notes);
            else if (words.at(1) == QLatin1String("out"))
                s.cashOut(shift, amount, who, notes);
            else
                s.closeShift(shift, words.size() > 2 ? amount : 0, who);
        } catch (const Error& e) {
            got = e.message();
        }
        // The text stays empty when nothing was thrown, so an unexpected refusal and an unexpected
        // success both fail here.
        QCOMPARE(got, refusal);
        if (!refusal.isEmpty())
            QCOMPARE(value("SELECT COUNT(*) FROM cash_drawer_events").toLongLong(), events);
        else
            QCOMPARE(s.getCurrentBalance(m_shift), 0.0);
    }

    // Parking and taking back a cart need the till: a user whose pos:use was withdrawn does neither.
    void parkedCartsNeedTheTill()
    {
        ParkedSales& parked = m_t->app().parkedSales();
        // Parked while the right is still there, so that there is a cart for the refused deletion
        // to leave alone.
        parked.parkSale({line(m_product, 1)}, 1, QStringLiteral("Walk-in"), 850, m_user);
        // Changed directly in the table while the host is running, so the next two calls must go
        // by the stored right and not by one remembered from the parking above.
        m_t->db().execute(QStringLiteral(
            "UPDATE role_permissions SET granted = 0 WHERE role = 'cashier' AND permission = 'pos:use'"));
        QVERIFY_THROWS_EXCEPTION(Error,
                                 parked.parkSale({line(m_product, 1)}, 1, QStringLiteral("Walk-in"), 850, m_user));
        QVERIFY_THROWS_EXCEPTION(Error, parked.deleteParkedSale(m_user, parked.getParkedSales().first().id));
        QCOMPARE(parked.getParkedSales().size(), 1);
    }

    // The daily number must count shifts by the local date, although their times are stored in
    // UTC. Nairobi is the test zone, three hours ahead.
    void shiftNumbersFollowTheLocalDay()
    {
        ShiftService& s = shifts();
        // Only one shift may be open, so the one from init() has to be closed before openShift()
        // can be tried here.
        s.closeShift(m_shift, 0, m_boss);
        // The events go before the shifts they belong to. After both deletions the fixed rows
        // below are the only shifts to be counted.
        m_t->db().execute(QStringLiteral("DELETE FROM cash_drawer_events"));
        m_t->db().execute(QStringLiteral("DELETE FROM shifts"));
        // Nairobi is UTC+3: 20:59 UTC on the 14th is 23:59 local on the 14th.
        const QTimeZone nairobi(QByteArrayLiteral("Africa/Nairobi"));
        const QDateTime beforeMidnight(QDate(2026, 12, 14), QTime(23, 59), nairobi);
        // In local time A opened at 08:00 and B at 23:59 on the 14th, and C at 00:01 on the 15th.
        // In UTC all three fall on the 14th.
        m_t->db().execute(
            QStringLiteral("INSERT INTO shifts (shift_number, user_id, opened_at, status) VALUES "
                           "('A', $1, '2026-12-14 05:00:00', 'closed'), ('B', $1, '2026-12-14 20:59:00', 'closed'), "
                           "('C', $1, '2026-12-14 21:01:00', 'closed')"),
            {m_user});
        TestClock clock(beforeMidnight);
        // A and B count for the local 14th, so the next number is 003. Counting by the UTC day
        // would take in C as well and give 004.
        QCOMPARE(s.openShift(m_boss, 0).shift_number, QStringLiteral("SH-20261214-003"));
        s.closeShift(m_t->scalar(QStringLiteral("SELECT id FROM shifts WHERE status = 'open'")).toLongLong(), 0,
                     m_boss);
        // The open above was stamped "now" by the database, so it counts on today's date; count
        // only the fixed rows for the next day: C (00:01 local on the 15th).
        m_t->db().execute(QStringLiteral("DELETE FROM cash_drawer_events"));
        // Removes just the shift opened through the service; A, B and C have names that do not
        // start with SH-.
        m_t->db().execute(QStringLiteral("DELETE FROM shifts WHERE shift_number LIKE 'SH-%'"));
        // Two minutes later it is 00:01 on the 15th in Nairobi, although UTC still says the 14th.
        clock.setNow(beforeMidnight.addSecs(120));
        QCOMPARE(s.openShift(m_boss, 0).shift_number, QStringLiteral("SH-20261215-002"));
        // The second argument is the number of shifts already counted, so 999 gives 1000. Three
        // digits are a minimum width, and the number may grow past it.
        QCOMPARE(ShiftService::shiftNumber(QDate(2026, 1, 2), 999), QStringLiteral("SH-20260102-1000"));
    }

    // Checks how the numbers of parked carts are handed out and that a cart survives being stored
    // as text and read back.
    void parkedSales()
    {
        ParkedSales& db = m_t->app().parkedSales();
        const QList<CartLine> lines = {line(m_product, 2)};
        QCOMPARE(db.parkSale(lines, 1, QStringLiteral("Walk-in"), 1700, m_user), QStringLiteral("PARK-001"));
        QCOMPARE(db.parkSale(lines, 1, QStringLiteral("Walk-in"), 1700, m_user), QStringLiteral("PARK-002"));
        // The list has the newest cart first, so last() is the oldest.
        const QList<ParkedCart> held = db.getParkedSales();
        db.deleteParkedSale(m_user, held.last().id); // PARK-001 resumed
        // PARK-002 is still held, so the next number goes on from there. Numbering by how many
        // carts are held would give PARK-002 a second time.
        QCOMPARE(db.parkSale(lines, 1, QStringLiteral("Walk-in"), 1700, m_user), QStringLiteral("PARK-003"));
        // The loop walks over a list read before the first deletion, so removing carts does not
        // disturb it.
        for (const ParkedCart& r : db.getParkedSales())
            db.deleteParkedSale(m_user, r.id);
        // With no cart held, the numbering starts again at 001.
        QCOMPARE(db.parkSale(lines, 1, QStringLiteral("Walk-in"), 1700, m_user), QStringLiteral("PARK-001"));

        // The result is optional, so it is checked before its lines are read.
        const auto back = cartFromJson(db.getParkedSales().first().items_json);
        QVERIFY(back);
        QCOMPARE(back->size(), 1);
        QCOMPARE(back->first().quantity, 2);
        QCOMPARE(back->first().product.name, QStringLiteral("Sugar 1kg"));
        QCOMPARE(back->first().product.selling_price, 850.0);
        // Text that is not valid JSON gives an empty result instead of an exception.
        QVERIFY(!cartFromJson(QStringLiteral("{not json")));
    }

    // The sale's audit entry commits with the sale; an entry that cannot be written is rolled back
    // to its savepoint and never costs the sale.
    void auditEntryGoesWithTheSale()
    {
        // SQLite ties a TEMP trigger to the connection that created it, so it can only stop an
        // entry written over that same connection.
        m_t->db().execute(QStringLiteral("CREATE TEMP TRIGGER no_log BEFORE INSERT ON activity_logs "
                                         "BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END"));
        const SaleRecord r = sell({line(m_product, 1)}, {{QStringLiteral("cash"), 850}});
        QCOMPARE(r.number(), QStringLiteral("INV-00001"));
        QCOMPARE(value("SELECT COUNT(*) FROM sales").toLongLong(), 1);
        // The sale stands without its entry, which shows that the failed insert was undone on its
        // own.
        QCOMPARE(value("SELECT COUNT(*) FROM activity_logs WHERE action = 'sale:completed'").toLongLong(), 0);
        m_t->db().execute(QStringLiteral("DROP TRIGGER no_log"));
        // This is the second sale, but its entry is the only sale entry in the log, so the first
        // was not made up for later.
        sell({line(m_product, 1)}, {{QStringLiteral("cash"), 850}});
        // Written in the sale's own transaction: there at once, no waiting for a writer.
        QCOMPARE(value("SELECT description FROM activity_logs WHERE action = 'sale:completed'").toString(),
                 QStringLiteral("INV-00002 — 850.00 (1 items)"));
    }

    // A closed shift takes no sale and is not closed again (two tills on one database did both).
    void closedShiftTakesNothing()
    {
        // Closed with a count of 0, which the check on closing_cash at the end looks for again.
        shifts().closeShift(m_shift, 0, m_boss);
        const QString closed = QStringLiteral("Shift %1 is not open").arg(m_shift);
        try {
            sell({line(m_product, 1)}, {{QStringLiteral("cash"), 850}});
            QFAIL("a sale went into a closed shift");
        } catch (const Error& e) {
            QCOMPARE(e.message(), closed);
        }
        QCOMPARE(value("SELECT COUNT(*) FROM sales").toLongLong(), 0);
        // Taken after the first closing, so that only an event written by the second one would
        // change it.
        const qint64 events = value("SELECT COUNT(*) FROM cash_drawer_events").toLongLong();
        // Uses another count, 100, so that an accepted second closing would show as an overwritten
        // closing_cash.
        QVERIFY_THROWS_EXCEPTION(Error, shifts().closeShift(m_shift, 100, m_boss));
        QCOMPARE(value("SELECT COUNT(*) FROM cash_drawer_events").toLongLong(), events);
        QCOMPARE(value("SELECT closing_cash FROM shifts").toDouble(), 0.0);
    }

    // The discount rule holds in the service itself: a user without discounts:apply cannot give one,
    // whatever screen asked, and nothing of the sale is written.
    void discountNeedsThePermission()
    {
        // Takes the right from the whole cashier role in the table. The same cashier gives a
        // discount in taxDiscountAndStockFloor(), where the role is left as it was.
        m_t->db().execute(QStringLiteral(
            "UPDATE role_permissions SET granted = 0 WHERE role = 'cashier' AND permission = 'discounts:apply'"));
        SaleService& sales = m_t->app().saleService();
        const Settings settings = m_t->app().db().getSettings();
        try {
            // The 850 in cash more than covers the 800 due after the discount, so the payment
            // gives no reason for a refusal.
            sales.completeSale({line(m_product, 1)}, 1, {{QStringLiteral("cash"), 850}}, settings, m_shift, m_user, 50);
            QFAIL("a discount without the permission was accepted");
        } catch (const Error& e) {
            QCOMPARE(e.message(), QStringLiteral("You don't have permission to apply discounts"));
        }
        QCOMPARE(value("SELECT COUNT(*) FROM sales").toLongLong(), 0);
        QCOMPARE(value("SELECT quantity_on_hand FROM inventory").toLongLong(), 10);
        // The same cashier sells the same line without a discount, which shows that the refusal
        // was about the discount and not about selling.
        sales.completeSale({line(m_product, 1)}, 1, {{QStringLiteral("cash"), 850}}, settings, m_shift,
                           m_user); // no discount
        QCOMPARE(value("SELECT COUNT(*) FROM sales").toLongLong(), 1);
    }

    // The till without its widgets: a scan, a second unit, a discount and a cash payment make
    // exactly one sale with the cart's figures; refusals leave the cart alone and say why.
    void tillController()
    {
        DataFacade& db = m_t->app().db();
        // The settings come through a callback, so the controller can ask for them when it needs
        // them. The callback holds a reference to the facade, which belongs to the host and
        // outlives this local object.
        PosController till(m_t->app().saleService(), m_t->app().parkedSales(), [&db] { return db.getSettings(); });
        // The third value is the right to give discounts; the end of this test sets it to false.
        till.setSession({m_user, m_shift, true});
        QStringList notices;
        // Collects the notices in the order they are sent, so the test can compare the exact list
        // and not just look for one text.
        connect(&till, &PosController::notice, this, [&](const QString& text, const QString&) { notices << text; });
        const QList<Product> listing = db.getProducts();

        QVERIFY(!till.scan(QStringLiteral("NOPE-1"), listing));
        QVERIFY(till.cart().isEmpty());
        QVERIFY(till.scan(QStringLiteral("sugar 1kg"), listing)); // the SKU, in another case
        // The argument is the position in the cart. The line now holds two units, 2 × 850 = 1700.
        till.increase(0);
        // 1800 is more than the 1700 in the cart.
        till.setDiscountText(QStringLiteral("1800"));
        QVERIFY(till.discountTooLarge());
        QVERIFY(!till.charge({{QStringLiteral("cash"), 2000}})); // refused before anything is written
        // 1700 - 100 = 1600, so 2000 in cash gives 400 back.
        till.setDiscountText(QStringLiteral("100"));
        std::optional<SaleRecord> sale;
        connect(&till, &PosController::saleCompleted, this, [&](const SaleRecord& done) { sale = done; });
        QVERIFY(till.charge({{QStringLiteral("cash"), 2000}}));
        // Written on a worker: the cart holds still until then, and a second charge cannot start.
        QVERIFY(till.charging());
        QVERIFY(!till.charge({{QStringLiteral("cash"), 2000}}));
        const double subtotal = till.totals().subtotal;
        // The cart must not change while the sale is being written, so the call is expected to
        // have no effect on the subtotal.
        till.increase(0);
        QCOMPARE(till.totals().subtotal, subtotal);
        // Keeps the event loop running until the signal arrives. A plain check would come too
        // early, because the sale is written on a worker.
        QTRY_VERIFY(sale);
        QCOMPARE(sale->total(), 1600.0);
        QCOMPARE(sale->change(), 400.0);
        QVERIFY(till.cart().isEmpty());
        // The second charge was tried while the first was running, so a single row shows that it
        // wrote nothing.
        QCOMPARE(value("SELECT COUNT(*) FROM sales").toLongLong(), 1);
        QCOMPARE(value("SELECT discount_amount FROM sales").toDouble(), 100.0);
        QCOMPARE(value("SELECT quantity FROM sale_items").toLongLong(), 2);
        // The exact list matters: the second unit added with increase() and the charges that were
        // refused send no notice.
        QCOMPARE(notices,
                 (QStringList{QStringLiteral("No product found for: NOPE-1"), QStringLiteral("Added: Sugar 1kg"),
                              QStringLiteral("Sale INV-00001 completed!")}));

        // A scan the stock refuses says why, and never also "Added".
        const qint64 last = addProduct(QStringLiteral("Last One"), 5, 1);
        notices.clear();
        // The earlier list was read before this product existed, so a scan against it would not
        // find it.
        QList<Product> now = db.getProducts();
        QVERIFY(till.scan(QStringLiteral("LAST ONE"), now));
        // Still returns true, because the product was found. That the stock is used up is told by
        // the notice and by the unchanged quantity.
        QVERIFY(till.scan(QStringLiteral("LAST ONE"), now));
        QCOMPARE(notices, (QStringList{QStringLiteral("Added: Last One"), QStringLiteral("Not enough stock")}));
        QCOMPARE(till.cart().quantityOf(last), 1);
        till.clear();

        // Without the right to discount, a typed discount does not count.
        till.setSession({m_user, m_shift, false});
        till.add(listing.first());
        till.setDiscountText(QStringLiteral("50"));
        // The typed 50 is left out of the totals themselves, so the screen and the sale cannot
        // differ over it.
        QCOMPARE(till.totals().discount, 0.0);
    }

    // Opening, cash in and out, and closing each leave their entry in the audit trail, written
    // with the shift's own change.
    void shiftActionsAreAudited()
    {
        shifts().cashIn(m_shift, 100, m_boss, QStringLiteral("Float from safe"));
        shifts().cashOut(m_shift, 40, m_boss, QStringLiteral("Delivery"));
        // 0 + 100 - 40 = 60 is expected and 59.50 is counted, so the variance is counted minus
        // expected, -0.50.
        shifts().closeShift(m_shift, 59.5, m_boss);
        const QString number = value("SELECT shift_number FROM shifts").toString();
        // Puts the whole trail into one string in the order it was written. An extra, absent or
        // misplaced entry therefore fails the test.
        QCOMPARE(value("SELECT group_concat(action || ' ' || entity_id || ' ' || description, ' | ') FROM "
                       "(SELECT * FROM activity_logs ORDER BY id)")
                     .toString(),
                 QStringLiteral("shift:opened %1 Opened %2 with a float of 0.00 | shift:cash_in %1 Cash in 100.00: "
                                "Float from safe | shift:cash_out %1 Cash out 40.00: Delivery | shift:closed %1 Closed "
                                "%2: counted 59.50, expected 60.00, variance -0.50")
                     .arg(m_shift)
                     .arg(number));
        // All four entries name the same user, the owner who did each step.
        QCOMPARE(value("SELECT COUNT(DISTINCT user_id) FROM activity_logs").toLongLong(), 1);
    }

    // A return gives back what the customer paid for those units: their share of the discount and
    // the tax. A sale can be returned a part at a time; the last units get whatever is left, so a
    // sale's refunds add up to its total to the cent and never more.
    void refundsGiveBackWhatWasPaid_data()
    {
        QTest::addColumn<QList<qint64>>("quantities");
        QTest::addColumn<QList<double>>("prices");
        QTest::addColumn<double>("discount");
        QTest::addColumn<bool>("tax");        // 16 % on top
        // Semicolons separate returns made one after another and commas the lines within one
        // return, so "0:2,1:1" is a single return of two lines.
        QTest::addColumn<QString>("returns"); // returns in turn: "line:units" per returned line
        QTest::addColumn<QString>("refunds"); // what each gave back
        QTest::addColumn<QString>("states");  // the sale's state after each
        // Three loaves cost 348 with VAT, so one gives back 116, its share of the tax included.
        QTest::newRow("one of three loaves with VAT") << QList<qint64>{3} << QList<double>{100} << 0.0 << true << "0:1"
                                                      << "116.00"
                                                      << "part_refunded";
        // The second return takes the rest: 348 - 116 = 232.
        QTest::newRow("the rest later") << QList<qint64>{3} << QList<double>{100} << 0.0 << true << "0:1;0:2"
                                        << "116.00;232.00"
                                        << "part_refunded;refunded";
        // 2 × 1500 - 1000 = 2000 was paid, so one unit gives back 1000, not its list price of
        // 1500.
        QTest::newRow("one of two under a discount")
            << QList<qint64>{2} << QList<double>{1500} << 1000.0 << false << "0:1"
            << "1000.00"
            << "part_refunded";
        // 1000 off 2000 halves each line: 1500 becomes 750 and 500 becomes 250. The second line is
        // returned first, so the order of the lines plays no part.
        QTest::newRow("a discount shared over lines")
            << QList<qint64>{1, 1} << QList<double>{1500, 500} << 1000.0 << false << "1:1;0:1"
            << "250.00;750.00"
            << "part_refunded;refunded";
        // 3 × 33.33 = 99.99, plus 16.00 VAT makes 115.99. A third is 38.663, rounded to 38.66
        // twice, and the last unit gets 115.99 - 77.32 = 38.67.
        QTest::newRow("thirds: the last unit takes the odd cent")
            << QList<qint64>{3} << QList<double>{33.33} << 0.0 << true << "0:1;0:1;0:1"
            << "38.66;38.66;38.67"
            << "part_refunded;part_refunded;refunded";
        // 3000 + 100 - 100 = 3000, and with 16 % on top 3480. Both lines go back in one return.
        QTest::newRow("everything at once")
            << QList<qint64>{2, 1} << QList<double>{1500, 100} << 100.0 << true << "0:2,1:1"
            << "3480.00"
            << "refunded";
    }
    void refundsGiveBackWhatWasPaid()
    {
        QFETCH(QList<qint64>, quantities);
        QFETCH(QList<double>, prices);
        QFETCH(double, discount);
        QFETCH(bool, tax);
        QFETCH(QString, returns);
        QFETCH(QString, refunds);
        QFETCH(QString, states);
        // Refunds and voids need a right that the cashier lacks, so a manager makes them.
        const qint64 manager =
            fixtures::addUser(*m_t, {QStringLiteral("boss"), QStringLiteral("Boss"), QStringLiteral("manager")});
        Settings s = m_t->app().db().getSettings();
        s.insert(QStringLiteral("tax_enabled"), tax ? QStringLiteral("1") : QStringLiteral("0"));
        s.insert(QStringLiteral("prices_include_tax"), QStringLiteral("0")); // VAT added on top
        s.insert(QStringLiteral("tax_rate"), QStringLiteral("16"));
        QList<CartLine> cart;
        for (qsizetype i = 0; i < quantities.size(); ++i)
            cart.append(line(addProduct(QStringLiteral("Item %1").arg(i), prices.at(i), 10), quantities.at(i)));
        // Pays exactly what computeTotals() gives for the same cart, discount and settings, so the
        // payment neither falls short nor goes beyond the total by card.
        const SaleRecord sale = m_t->app().saleService().completeSale(
            cart, 1, {{QStringLiteral("card"), computeTotals(cart, discount, s).total}}, s, m_shift, m_user, discount);

        QStringList gave, seen;
        for (const QString& step : returns.split(u';')) {
            // The call needs "this->" because the table's column "refunds" is a local variable
            // here and hides the method of that name. The lines are read afresh for each return,
            // as earlier returns reduce what is left.
            QList<RefundLine> lines = this->refunds().getSaleItems(sale.id());
            for (const QString& part : step.split(u',')) {
                const QStringList lineUnits = part.split(u':');
                lines[lineUnits.at(0).toInt()].quantity_returned = lineUnits.at(1).toInt();
            }
            qint64 shown = 0; // what the dialog shows before the button is pressed
            for (const RefundLine& l : lines)
                shown += amounts::cents(l.refundFor(l.quantity_returned));
            const RefundResult r = this->refunds().processRefund({sale.id(),
                                                                  QStringLiteral("Returned"),
                                                                  QStringLiteral("original_payment"),
                                                                  lines,
                                                                  {},
                                                                  manager,
                                                                  m_shift});
            // The amount announced beforehand and the amount refunded must agree to the cent.
            QCOMPARE(amounts::cents(r.refund_amount), shown);
            gave << format::decimal(r.refund_amount, 2, false);
            // Only one sale exists, so the newest one is the sale under test.
            seen << m_t->app().saleService().getSales(1).first().state();
        }
        QCOMPARE(gave.join(u';'), refunds);
        QCOMPARE(seen.join(u';'), states);
        // The small allowance is for the floating-point sum that the database returns; the check
        // below compares whole cents.
        QVERIFY(value("SELECT SUM(refund_amount) FROM returns").toDouble() <= sale.total() + 0.001);
        // The semicolon matters: "part_refunded" also ends in "refunded", so without it a partly
        // returned sale would be held to its full total.
        if (states.endsWith(QLatin1String(";refunded")) || states == QLatin1String("refunded"))
            QCOMPARE(amounts::cents(value("SELECT SUM(refund_amount) FROM returns").toDouble()),
                     amounts::cents(sale.total()));
        // Nothing is left to return once everything came back; a void is refused once anything did.
        const QString last = seen.last();
        try {
            this->refunds().voidSale(sale.id(), QStringLiteral("Again"), manager, m_shift);
            QFAIL("a sale with returns was voided");
        } catch (const Error& e) {
            // A fully returned sale is already closed to any further undo, while a partly returned
            // one is directed to returning the rest.
            QCOMPARE(e.message(), last == QLatin1String("refunded")
                                      ? QStringLiteral("Sale has already been voided or refunded")
                                      : QStringLiteral("Part of this sale was returned: return the rest instead of "
                                                       "voiding it"));
        }
    }

    // The returned units are known line by line: a line offers only what is left, and the sale
    // leaves the way open for the rest (stock, records, audit entry).
    void partReturnRecords()
    {
        // Undoing a sale needs a right that the cashier does not have; badRefundRequests() covers
        // the refusal.
        const qint64 manager =
            fixtures::addUser(*m_t, {QStringLiteral("boss"), QStringLiteral("Boss"), QStringLiteral("manager")});
        Settings s = m_t->app().db().getSettings();
        s.insert(QStringLiteral("tax_enabled"), QStringLiteral("1"));
        s.insert(QStringLiteral("prices_include_tax"), QStringLiteral("0")); // VAT added on top
        s.insert(QStringLiteral("tax_rate"), QStringLiteral("16"));
        const qint64 pen = addProduct(QStringLiteral("Pen"), 100, 10);
        // 3 × 100 = 300, and 48 VAT on top makes 348, paid exactly in cash.
        const SaleRecord sale = m_t->app().saleService().completeSale(
            {line(pen, 3)}, 1, {{QStringLiteral("cash"), 348}}, s, m_shift, m_user);
        QCOMPARE(sale.total(), 348.0);
        const qint64 eventsBefore = value("SELECT COUNT(*) FROM cash_drawer_events").toLongLong();

        QList<RefundLine> lines = refunds().getSaleItems(sale.id());
        QCOMPARE(lines.size(), 1);
        QCOMPARE(lines.first().quantity_available, 3);
        // The amount paid for the line includes its tax: 348, of which 48 is VAT.
        QCOMPARE(lines.first().paid, 348.0);
        QCOMPARE(lines.first().tax, 48.0);
        lines.first().quantity_returned = 1;
        const RefundResult r = refunds().processRefund(
            {sale.id(), QStringLiteral("Defective"), QStringLiteral("store_credit"), lines, {}, manager, m_shift});
        QCOMPARE(r.return_number, QStringLiteral("RET-00001"));
        QCOMPARE(r.refund_amount, 116.0);
        QCOMPARE(r.tax_amount, 16.0);
        // What its slip prints.
        QCOMPARE(r.sale_number, sale.number());
        QCOMPARE(r.reason, QStringLiteral("Defective"));
        QVERIFY(!r.processed_by_name.isEmpty());
        QVERIFY(!r.created_at.isEmpty());
        QCOMPARE(r.lines.size(), 1);
        QCOMPARE(r.lines.first().product_name, QStringLiteral("Pen"));
        QCOMPARE(r.lines.first().quantity, 1);
        QCOMPARE(r.lines.first().amount, 116.0);
        // After a partial return the stored status is still "completed", which keeps the way open
        // for the other units. The state shown to users is worked out separately.
        QCOMPARE(value("SELECT status FROM sales").toString(), QStringLiteral("completed"));
        QCOMPARE(value("SELECT quantity_returned || '|' || refund_amount || '|' || tax_amount || '|' || restock FROM "
                       "return_items")
                     .toString(),
                 QStringLiteral("1|116.0|16.0|1"));
        QCOMPARE(value("SELECT shift_id FROM returns").toLongLong(), m_shift);
        // 10 - 3 sold + 1 put back = 8.
        QCOMPARE(value("SELECT quantity_on_hand FROM inventory WHERE product_id = 2").toLongLong(), 8);
        QCOMPARE(value("SELECT COUNT(*) FROM cash_drawer_events").toLongLong(), eventsBefore); // store credit
        QCOMPARE(value("SELECT description FROM activity_logs WHERE action = 'sale:refunded'").toString(),
                 QStringLiteral("RET-00001 — refund 116.00 (1 items). Reason: Defective"));

        lines = refunds().getSaleItems(sale.id());
        QCOMPARE(lines.first().quantity_available, 2);
        QCOMPARE(lines.first().refunded_before, 116.0);
        // Two units are left, so three is one too many even though three were sold.
        lines.first().quantity_returned = 3; // more than is left
        try {
            refunds().processRefund(
                {sale.id(), QStringLiteral("Again"), QStringLiteral("cash"), lines, {}, manager, m_shift});
            QFAIL("more came back than was left");
        } catch (const Error& e) {
            QCOMPARE(e.message(), QStringLiteral("Cannot return more than purchased for \"Pen\""));
        }
        // Money back to the original payment of a cash sale is cash out of the drawer.
        lines.first().quantity_returned = 2;
        const RefundResult rest = refunds().processRefund(
            {sale.id(), QStringLiteral("Again"), QStringLiteral("original_payment"), lines, {}, manager, m_shift});
        // What is left of the payment: 348 - 116 = 232. The earlier store credit counts as money
        // given back.
        QCOMPARE(rest.refund_amount, 232.0);
        // The request said original_payment; for a sale paid only in cash the result names the
        // method actually used.
        QCOMPARE(rest.refund_method, QStringLiteral("cash"));
        QVERIFY(rest.fully_returned);
        QCOMPARE(value("SELECT status FROM sales").toString(), QStringLiteral("refunded"));
        QCOMPARE(
            value("SELECT event_type || '|' || amount FROM cash_drawer_events ORDER BY id DESC LIMIT 1").toString(),
            QStringLiteral("refund|232.0"));
        lines = refunds().getSaleItems(sale.id());
        // The sale's state is looked at before the line's quantity, so the message speaks of the
        // sale and not of too many units.
        lines.first().quantity_returned = 1;
        try {
            refunds().processRefund(
                {sale.id(), QStringLiteral("Third"), QStringLiteral("cash"), lines, {}, manager, m_shift});
            QFAIL("a sale with nothing left was refunded");
        } catch (const Error& e) {
            QCOMPARE(e.message(), QStringLiteral("Sale has already been voided or refunded"));
        }
        // The two accepted returns are recorded, and the two refused ones left no row.
        QCOMPARE(value("SELECT COUNT(*) FROM returns").toLongLong(), 2);
    }

    // Restock unticked leaves stock alone; a cash refund larger than the drawer takes it below 0,
    // so the ledger's lines still add up and the count says where the cash came from.
    void cashRefundWithoutRestock()
    {
        const qint64 manager =
            fixtures::addUser(*m_t, {QStringLiteral("boss"), QStringLiteral("Boss"), QStringLiteral("manager")});
        // The pens are paid by card but refunded in cash, so the drawer pays out money it never
        // took in for this sale.
        const qint64 pen = addProduct(QStringLiteral("Pen"), 100, 10);
        const SaleRecord sale = sell({line(pen, 2)}, {{QStringLiteral("card"), 200}});
        // The drawer holds 150 when 200 is paid out, so its balance ends at -50.
        shifts().cashIn(m_shift, 150, m_boss, QStringLiteral("Float"));
        QList<RefundLine> lines = refunds().getSaleItems(sale.id());
        lines.first().quantity_returned = 2;
        lines.first().restock = false;
        const RefundResult r = refunds().processRefund({sale.id(), QStringLiteral("Wrong size"), QStringLiteral("cash"),
                                                        lines, QStringLiteral("  "), manager, m_shift});
        QCOMPARE(r.refund_amount, 200.0);
        // Restock is stored as 0, and a note of two spaces is stored as NULL rather than as
        // blanks.
        QCOMPARE(value("SELECT restock || '|' || (SELECT notes IS NULL FROM returns) FROM return_items").toString(),
                 QStringLiteral("0|1"));
        // 10 - 2 = 8 after the sale, and the return leaves it there.
        QCOMPARE(value("SELECT quantity_on_hand FROM inventory WHERE product_id = 2").toLongLong(), 8);
        // The event points to the sale, not to the return; the return's number appears only in the
        // note. The manager who made the refund is recorded, not the cashier who sold.
        QCOMPARE(
            value("SELECT event_type || '|' || amount || '|' || balance_after || '|' || notes || '|' || "
                  "reference_id || '|' || reference_type || '|' || performed_by FROM cash_drawer_events "
                  "ORDER BY id DESC LIMIT 1")
                .toString(),
            QStringLiteral("refund|200.0|-50.0|Refund RET-00001 — Wrong size|%1|sale|%2").arg(sale.id()).arg(manager));
        QCOMPARE(shifts().getShiftReport(m_shift, m_boss).drawer.linesTotal(), -50.0);
    }

    // A void puts back only the cash the sale left in the drawer.
    void voidMovesOnlyTheCashThatMoved_data()
    {
        QTest::addColumn<QList<PaymentEntry>>("payments");
        QTest::addColumn<bool>("shiftOpen");
        QTest::addColumn<QString>("drawerEvent"); // empty: none
        // At the sale 1000 went in and 150 came out as change, so the void takes out 850 and the
        // balance returns to 0.
        QTest::newRow("cash with change") << QList<PaymentEntry>{{QStringLiteral("cash"), 1000}} << true
                                          << "refund|850.0|0.0|Void — Wrong item scanned";
        QTest::newRow("card") << QList<PaymentEntry>{{QStringLiteral("card"), 850}} << true << "";
        // The short reference is accepted here: the rule of ten letters and digits applies to the
        // mpesa type, not to mobile_money.
        QTest::newRow("mobile money") << QList<PaymentEntry>{{QStringLiteral("mobile_money"), 850,
                                                              QStringLiteral("QJN2")}}
                                      << true << "";
        // 500 + 400 is 50 over the 850 due, and the change came from the cash. So 350 of cash
        // stayed and only that goes back.
        QTest::newRow("cash and card") << QList<PaymentEntry>{{QStringLiteral("card"), 500},
                                                              {QStringLiteral("cash"), 400}}
                                       << true << "refund|350.0|0.0|Void — Wrong item scanned";
        // The sale was paid in cash, but with no open shift there is no drawer to take the money
        // from, so no event is written.
        QTest::newRow("no shift open") << QList<PaymentEntry>{{QStringLiteral("cash"), 850}} << false << "";
    }
    void voidMovesOnlyTheCashThatMoved()
    {
        QFETCH(QList<PaymentEntry>, payments);
        QFETCH(bool, shiftOpen);
        QFETCH(QString, drawerEvent);
        const qint64 manager =
            fixtures::addUser(*m_t, {QStringLiteral("boss"), QStringLiteral("Boss"), QStringLiteral("manager")});
        const SaleRecord sale = sell({line(m_product, 1)}, payments);
        QCOMPARE(value("SELECT quantity_on_hand FROM inventory").toLongLong(), 9);
        // Closes with the exact balance as the count, after the sale has gone into this shift.
        if (!shiftOpen)
            shifts().closeShift(m_shift, shifts().getCurrentBalance(m_shift), m_boss);
        const qint64 eventsBefore = value("SELECT COUNT(*) FROM cash_drawer_events").toLongLong();
        // The reason has blanks around it, and the checks below expect it trimmed. Without an open
        // shift, no shift id is given at all.
        refunds().voidSale(sale.id(), QStringLiteral(" Wrong item scanned "), manager,
                           shiftOpen ? std::optional(m_shift) : std::nullopt);
        QCOMPARE(value("SELECT status || '|' || notes FROM sales").toString(),
                 QStringLiteral("voided|Voided: Wrong item scanned"));
        // The single unit sold is back on the shelf whichever way it was paid for and whether or
        // not a shift is open.
        QCOMPARE(value("SELECT quantity_on_hand FROM inventory").toLongLong(), 10);
        QCOMPARE(value("SELECT COUNT(*) FROM cash_drawer_events").toLongLong(),
                 eventsBefore + (drawerEvent.isEmpty() ? 0 : 1));
        if (!drawerEvent.isEmpty()) {
            QCOMPARE(value("SELECT event_type || '|' || amount || '|' || balance_after || '|' || notes FROM "
                           "cash_drawer_events ORDER BY id DESC LIMIT 1")
                         .toString(),
                     drawerEvent);
            QCOMPARE(shifts().getCurrentBalance(m_shift), 0.0); // the drawer is back where it began
        }
        m_t->app().auditService().waitForPendingWrites();
        // The entry names the sale by its id, not by its INV number.
        QCOMPARE(value("SELECT description FROM activity_logs WHERE action = 'sale:voided'").toString(),
                 QStringLiteral("Sale #%1 voided — 850.00. Reason: Wrong item scanned").arg(sale.id()));
    }

    // Two voids of one sale racing on two threads: exactly one goes through.
    void racingVoidsUndoOnce()
    {
        const qint64 manager =
            fixtures::addUser(*m_t, {QStringLiteral("boss"), QStringLiteral("Boss"), QStringLiteral("manager")});
        const SaleRecord sale = sell({line(m_product, 1)}, {{QStringLiteral("cash"), 850}});
        // Both threads may raise this count, so it has to be atomic.
        std::atomic<int> done{0};
        QList<QFuture<void>> runs;
        for (int i = 0; i < 2; ++i)
            runs.append(QtConcurrent::run([&] {
                // The losing thread gets an Error, which is expected here. Left uncaught, it would
                // come out again from waitForFinished() and end the test early.
                try {
                    refunds().voidSale(sale.id(), QStringLiteral("Duplicate transaction"), manager, m_shift);
                    ++done;
                } catch (const Error&) {
                }
            }));
        // The runs use local variables by reference, so both must have ended before this function
        // returns.
        for (QFuture<void>& f : runs)
            f.waitForFinished();
        QCOMPARE(done.load(), 1);
        // A second void that went through would have put the unit back twice and made 11.
        QCOMPARE(value("SELECT quantity_on_hand FROM inventory").toLongLong(), 10);
        QCOMPARE(value("SELECT COUNT(*) FROM cash_drawer_events WHERE event_type = 'refund'").toLongLong(), 1);
    }

    // Bad requests are refused with a clear message and write nothing.
    void badRefundRequests_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("message");
        QTest::newRow("nothing chosen") << "none"
                                        << "Select at least one item to return";
        QTest::newRow("negative") << "negative"
                                  << "The quantity to return cannot be negative for \"Sugar 1kg\"";
        QTest::newRow("more than sold") << "more"
                                        << "Cannot return more than purchased for \"Sugar 1kg\"";
        // The caller sets its own quantity_available to 5 so that the request agrees with itself.
        // The limit must come from the stored sale, not from the request.
        QTest::newRow("more than sold, the caller's count raised")
            << "raised"
            << "Cannot return more than purchased for \"Sugar 1kg\"";
        // Each entry asks for 2 of the 2 sold and would pass on its own; together they ask for 4,
        // so the quantities have to be added up per line.
        QTest::newRow("one line named twice") << "twice"
                                              << "Cannot return more than purchased for \"Sugar 1kg\"";
        QTest::newRow("unknown sale") << "sale"
                                      << "Sale not found";
        QTest::newRow("another sale's item") << "item"
                                             << "Item not found in this sale";
        QTest::newRow("blank reason") << "reason"
                                      << "Enter a reason for the refund";
        QTest::newRow("unknown method") << "method"
                                        << "Unknown refund method: cheque";
        QTest::newRow("without the right") << "cashier"
                                           << "You don't have permission to process refunds or voids";
    }
    // Starts from a request that would be accepted and spoils one thing per row, so the message
    // can only come from that change.
    void badRefundRequests()
    {
        QFETCH(QString, change);
        QFETCH(QString, message);
        const qint64 manager =
            fixtures::addUser(*m_t, {QStringLiteral("boss"), QStringLiteral("Boss"), QStringLiteral("manager")});
        const SaleRecord sale = sell({line(m_product, 2)}, {{QStringLiteral("cash"), 1700}});
        // Supplies a line that exists but belongs to another sale.
        const SaleRecord other = sell({line(m_product, 1)}, {{QStringLiteral("cash"), 850}});
        RefundRequest request{
            sale.id(), QStringLiteral("Broken"), QStringLiteral("cash"), refunds().getSaleItems(sale.id()), {}, manager,
            m_shift};
        // A reference into the request itself, so the changes below reach processRefund().
        RefundLine& l = request.items.first();
        l.quantity_returned = 1;
        if (change == QLatin1String("none"))
            l.quantity_returned = 0;
        else if (change == QLatin1String("negative"))
            l.quantity_returned = -1;
        else if (change == QLatin1String("more"))
            l.quantity_returned = 3;
        else if (change == QLatin1String("raised"))
            l.quantity_available = l.quantity_returned = 5;
        else if (change == QLatin1String("twice")) {
            l.quantity_returned = 2;
            // Copied before the append, because adding to the list may move its elements. The
            // reference is not used again after that.
            const RefundLine again = l;
            request.items.append(again);
        } else if (change == QLatin1String("sale"))
            request.sale_id = 999;
        else if (change == QLatin1String("item"))
            l.sale_item_id = refunds().getSaleItems(other.id()).first().sale_item_id;
        else if (change == QLatin1String("reason"))
            request.reason = QStringLiteral("   ");
        else if (change == QLatin1String("method"))
            request.refund_method = QStringLiteral("cheque");
        else if (change == QLatin1String("cashier"))
            request.processed_by = m_user;
        // Counted after both sales, so their own cash events are not taken for something the
        // request wrote.
        const qint64 events = value("SELECT COUNT(*) FROM cash_drawer_events").toLongLong();
        try {
            refunds().processRefund(request);
            QFAIL("the request was taken");
        } catch (const Error& e) {
            QCOMPARE(e.message(), message);
        }
        QCOMPARE(value("SELECT COUNT(*) FROM returns").toLongLong() +
                     value("SELECT COUNT(*) FROM return_items").toLongLong(),
                 0);
        // 10 - 2 - 1 = 7, so nothing was put back.
        QCOMPARE(value("SELECT quantity_on_hand FROM inventory").toLongLong(), 7);
        QCOMPARE(value("SELECT group_concat(status) FROM sales").toString(), QStringLiteral("completed,completed"));
        QCOMPARE(value("SELECT COUNT(*) FROM cash_drawer_events").toLongLong(), events);
    }

    // A failure at the last write of a refund or a void (the drawer event) leaves no trace.
    void failedUndoLeavesNoTrace_data()
    {
        QTest::addColumn<bool>("isVoid");
        QTest::newRow("refund") << false;
        QTest::newRow("void") << true;
    }
    void failedUndoLeavesNoTrace()
    {
        QFETCH(bool, isVoid);
        const qint64 manager =
            fixtures::addUser(*m_t, {QStringLiteral("boss"), QStringLiteral("Boss"), QStringLiteral("manager")});
        const SaleRecord sale = sell({line(m_product, 2)}, {{QStringLiteral("cash"), 1700}});
        // Waits for outstanding audit entries, so that a late one from the sale cannot change the
        // count taken below.
        m_t->app().auditService().waitForPendingWrites();
        // Refunds and voids both write a drawer event of type "refund", so one trigger breaks
        // either. It is created after the sale, whose own events have other types.
        m_t->db().execute(QStringLiteral("CREATE TRIGGER boom BEFORE INSERT ON cash_drawer_events WHEN "
                                         "NEW.event_type = 'refund' BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END"));
        const qint64 logs = value("SELECT COUNT(*) FROM activity_logs").toLongLong();
        try {
            if (isVoid) {
                refunds().voidSale(sale.id(), QStringLiteral("Test transaction"), manager, m_shift);
            } else {
                QList<RefundLine> lines = refunds().getSaleItems(sale.id());
                lines.first().quantity_returned = 2;
                refunds().processRefund(
                    {sale.id(), QStringLiteral("Broken"), QStringLiteral("cash"), lines, {}, manager, m_shift});
            }
            QFAIL("the failure was not reported");
        } catch (const Error& e) {
            // The database's own message must reach the caller within the error, so that the cause
            // can be seen.
            QVERIFY2(e.message().contains(QLatin1String("disk I/O error")), qPrintable(e.message()));
        }
        QCOMPARE(value("SELECT COUNT(*) FROM returns").toLongLong() +
                     value("SELECT COUNT(*) FROM return_items").toLongLong(),
                 0);
        // 10 - 2 = 8 as after the sale, so stock put back before the failure was taken out again.
        QCOMPARE(value("SELECT quantity_on_hand FROM inventory").toLongLong(), 8);
        // The notes are still empty too; a void would have written its reason there along with the
        // status.
        QCOMPARE(value("SELECT status || '|' || COALESCE(notes, '') FROM sales").toString(),
                 QStringLiteral("completed|"));
        QCOMPARE(value("SELECT COUNT(*) FROM cash_drawer_events WHERE event_type = 'refund'").toLongLong(), 0);
        // Waits again, so that an entry queued by the failed attempt would be counted.
        m_t->app().auditService().waitForPendingWrites();
        QCOMPARE(value("SELECT COUNT(*) FROM activity_logs").toLongLong(), logs);
    }

private:
    // Fetched through m_t on each call, because init() builds a new host for each test and a kept
    // reference would point into the old one.
    ShiftService& shifts() { return m_t->app().shiftService(); }
    RefundService& refunds() { return m_t->app().refundService(); }
    // Reads a single value, with $1 and so on taken from the list. Many callers give no WHERE and
    // so rely on the table holding a single row, for example the only shift or the only product.
    QVariant value(const char* sql, const QVariantList& values = {})
    {
        return m_t->scalar(QString::fromUtf8(sql), values);
    }
    qint64 addProduct(const QString& name, double price, qint64 stock)
    {
        NewProduct p;
        p.name = name;
        // The SKU is the name in capitals, which is what the scans in tillController() look for.
        // The tax class is left at its default, which is taxed at the standard rate.
        p.sku = name.toUpper();
        p.selling_price = price;
        p.cost_price = price / 2;
        p.opening_stock = stock;
        return m_t->app().catalogStore().addProduct(p).id;
    }
    // Takes the product as it is now, with its current price, class and stock, so a line made
    // earlier does not follow later changes. An unknown id gives an empty line rather than an
    // error.
    CartLine line(qint64 productId, qint64 quantity)
    {
        for (const Product& p : m_t->app().db().getProducts())
            if (p.id == productId)
                return CartLine{p, quantity};
        return {};
    }
    // The plain sale: walk-in customer, the cashier, the shift from init(), the stored settings
    // and no discount. Tests that need another customer, other settings, a discount or a tax PIN
    // call completeSale() themselves.
    SaleRecord sell(const QList<CartLine>& lines, const QList<PaymentEntry>& payments)
    {
        return m_t->app().saleService().completeSale(lines, 1, payments, m_t->app().db().getSettings(), m_shift,
                                                     m_user);
    }

    // Owns the host and, through it, the services and the database that the helpers reach.
    std::unique_ptr<TempHost> m_t;
    qint64 m_user = 0; // a cashier
    qint64 m_boss = 0; // an owner: opens, closes and counts the shifts
    // Keeps the id of the shift opened in init() even after a test has closed it, so sell() then
    // tries to sell into a closed shift.
    qint64 m_shift = 0;
    qint64 m_product = 0;
};

// Runs without a graphical interface but still has an event loop, which the controller test needs
// for its worker's result. The moc file is included below because the class with Q_OBJECT is
// defined in this source file.
QTEST_GUILESS_MAIN(TestSalesCore)
#include "tst_sales_core.moc"
