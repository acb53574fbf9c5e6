// A day at the counter closed as an owner closes it, through the screens: a VAT sale with a
// discount paid in cash with change, a card sale, one unit returned for cash from the Sales
// History, a cash expense, a count 50 short. Every screen that shows the day — the X reading, the
// dashboard, the close dialog, the Shifts list, the Z report and the shift report — must say the
// same figures to the cent. (Once a partial refund erased a whole sale from every report and a Z
// report invented a 610 shortage; no test had added the figures up.)
#include "support/fixtures.h"
#include "support/signed_in.h"

#include "app/expenses/expense_service.h"
#include "app/printing/print_service.h"
#include "app/ui/sales/payment_dialog.h"
#include "app/ui/sales/pos_screen.h"
#include "app/ui/shell/app_shell.h"
#include "app/ui/widgets/dialogs.h"
#include "app/ui/widgets/shift_context.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

using namespace kovira;
using namespace fixtures;

// Runs one trading day as a single long test: a signed-in main window is driven step by step and
// each screen's text is read back by object name. init() builds a fresh temporary host with an
// owner, 16% VAT added on top of prices and two products, and cleanup() drops it. The opening of
// the shift and the expense go straight to the services, while the sales, the return and the count
// go through the window's screens. The steps share one database and build on each other, so
// changing an amount early on changes the figures expected after it.
class TestDayGui : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_t = std::make_unique<TempHost>();
        m_owner = addUser(*m_t, {QStringLiteral("owner"), QStringLiteral("Olive Owner"), QStringLiteral("owner")});
        completeSetup(*m_t);
        // Prices are stored without VAT, so the tax goes on after the discount. The figures
        // written out in the test depend on this rate and on prices_include_tax being 0.
        fixtures::setSettings(*m_t, {{QStringLiteral("tax_enabled"), QStringLiteral("1")},
                                     {QStringLiteral("tax_rate"), QStringLiteral("16")},
                                     {QStringLiteral("prices_include_tax"), QStringLiteral("0")}});
        // The profit checks need the costs: 3 breads and 2 milks cost 3 × 60 + 2 × 40 = 260. A
        // stock of 20 covers both sales.
        for (const auto& [name, price, cost] : {std::tuple{"Bread", 100.0, 60.0}, std::tuple{"Milk", 65.0, 40.0}}) {
            NewProduct p;
            p.name = QString::fromLatin1(name);
            p.sku = p.name.toUpper();
            p.selling_price = price;
            p.cost_price = cost;
            p.opening_stock = 20;
            m_t->app().catalogStore().addProduct(p);
        }
    }
    void cleanup() { m_t.reset(); }

    void closeTheDay()
    {
        // The id is kept to tie the expense to this drawer and to find the shift's report button
        // later.
        const qint64 shift = m_t->app().shiftService().openShift(m_owner, 1000).id;
        // A local, so the window is gone before cleanup() destroys the host it works on.
        SignedIn s(*m_t, QStringLiteral("owner"));
        s.window.resize(1366, 768);
        auto* pos = gui::visible<PosScreen>(s.window, QStringLiteral("screen_pos"));
        QVERIFY(pos);
        // product() searches the listing, and with the listing still empty it would hand a blank
        // Product to the cart.
        QTRY_VERIFY(!pos->isLoading() && !pos->listing().isEmpty());
        const auto product = [&](const QString& name) {
            for (const Product& p : pos->listing())
                if (p.name == name)
                    return p;
            return Product{};
        };

        // 3 loaves less 50, with VAT: 250 + 40 = 290; 500 in cash, 210 change.
        for (int i = 0; i < 3; ++i)
            pos->addToCart(product(QStringLiteral("Bread")));
        QVERIFY(gui::type(s.window, QStringLiteral("discountField"), QStringLiteral("50")));
        pos->openPayment();
        // Dialogs and tables come up through the event loop, so the test waits with QTRY_, which
        // keeps processing events until the condition holds or time runs out. A plain QVERIFY
        // would look once and could be too early.
        QTRY_VERIFY(pos->paymentDialog()->isVisible());
        pos->paymentDialog()->selectMethod(0);
        QVERIFY(gui::type(s.window, QStringLiteral("paymentAmount"), QStringLiteral("500")));
        QCOMPARE(gui::text(s.window, QStringLiteral("changeAmount")), QStringLiteral("KES 210.00"));
        pos->paymentDialog()->complete();
        QTRY_VERIFY(gui::showing(s.window, QStringLiteral("saleCompleteDialog")));
        // Return goes to whichever widget has the focus, so the dialog has to be showing first,
        // and it has to be gone before the next cart is filled.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTRY_VERIFY(!gui::showing(s.window, QStringLiteral("saleCompleteDialog")));

        // 2 milks by card: 130 + 20.80.
        for (int i = 0; i < 2; ++i)
            pos->addToCart(product(QStringLiteral("Milk")));
        pos->openPayment();
        QTRY_VERIFY(pos->paymentDialog()->isVisible());
        // Index 2 is the card and index 0 above is cash, as the sales export confirms at the end.
        // No amount is typed, and the sale completes for the full 150.80.
        pos->paymentDialog()->selectMethod(2);
        pos->paymentDialog()->complete();
        QTRY_VERIFY(gui::showing(s.window, QStringLiteral("saleCompleteDialog")));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTRY_VERIFY(!gui::showing(s.window, QStringLiteral("saleCompleteDialog")));

        // One loaf back in cash: a third of what the customer paid, 96.67.
        s.window.shell()->navigate(QStringLiteral("/sales"));
        QTableView* sales = nullptr;
        // The assignment sits inside the macro so that the lookup is repeated on each try; sales
        // stays null until the table is visible.
        QTRY_VERIFY((sales = gui::visible<QTableView>(s.window, QStringLiteral("salesTable"))));
        QTRY_COMPARE(sales->model()->rowCount(), 2);
        // The newer sale comes first, so the bread sale is in row 1. Checking its number before
        // the click makes sure that the right sale is returned.
        QCOMPARE(sales->model()->index(1, 0).data().toString(), QStringLiteral("INV-00001"));
        // An item view takes mouse events on its viewport, and visualRect() gives viewport
        // coordinates, so the click goes there and not to the table itself.
        QTest::mouseClick(sales->viewport(), Qt::LeftButton, {},
                          sales->visualRect(sales->model()->index(1, 0)).center());
        QTRY_VERIFY(gui::showing(s.window, QStringLiteral("saleDialog")));
        snapshot(&s.window, QStringLiteral("day-sale"));
        QVERIFY(gui::click(s.window, QStringLiteral("saleRefund")));
        QTRY_VERIFY(gui::showing(s.window, QStringLiteral("refundDialog")));
        // One press takes one loaf: 290.00 / 3 = 96.666…, shown as 96.67. The discount and the VAT
        // are both shared out, so the refund is neither 100.00 nor 116.00.
        QVERIFY(gui::click(s.window, QStringLiteral("refundPlus_0")));
        QCOMPARE(gui::text(s.window, QStringLiteral("refundTotal")), QStringLiteral("KES 96.67"));
        QVERIFY(gui::type(s.window, QStringLiteral("refundReason"), QStringLiteral("Stale")));
        snapshot(&s.window, QStringLiteral("day-refund"));
        QVERIFY(gui::click(s.window, QStringLiteral("refundConfirm")));
        QTRY_VERIFY(s.toasted(QStringLiteral("RET-00001 — KES 96.67 refunded")));
        QTRY_COMPARE(sales->model()->index(1, 6).data().toString(), QStringLiteral("Part refunded"));

        // Fuel for the delivery, 500 from the drawer.
        NewExpense fuel;
        // The category plays no part in the figures, so the lowest id is taken. The payment method
        // isn't set here, and the reading below shows the expense as cash from the drawer.
        fuel.category_id = m_t->scalar(QStringLiteral("SELECT MIN(id) FROM expense_categories")).toLongLong();
        fuel.description = QStringLiteral("Fuel");
        fuel.amount = 500;
        fuel.created_by = m_owner;
        fuel.shift_id = shift;
        m_t->app().expenseService().addExpense(fuel);
        // The expense went past the window, so the shell's shift state is refreshed by hand before
        // a screen reads it.
        s.window.shell()->shifts().refresh();

        // The live reading: 1,000 + 290 − 96.67 − 500 = 693.33 in the drawer.
        s.window.shell()->navigate(QStringLiteral("/reports"));
        QTRY_VERIFY(gui::showing(s.window, QStringLiteral("x_expected")));
        // Both payment methods count towards total sales, 290.00 + 150.80 = 440.80, and net takes
        // off the refund. The drawer lines leave the card sale out, since that money isn't cash.
        QCOMPARE(gui::text(s.window, QStringLiteral("xTotalSales")), QStringLiteral("KES 440.80"));
        QCOMPARE(gui::text(s.window, QStringLiteral("xRefunds")), QStringLiteral("KES 96.67"));
        QCOMPARE(gui::text(s.window, QStringLiteral("xNet")), QStringLiteral("KES 344.13"));
        QCOMPARE(gui::text(s.window, QStringLiteral("x_cash_sales")), QStringLiteral("KES 290.00"));
        // Deductions carry a true minus sign (U+2212) before the currency, while the negative
        // variances further down have a plain hyphen after it. The comparison is exact, so the two
        // can't be swapped.
        QCOMPARE(gui::text(s.window, QStringLiteral("x_refunds")), QStringLiteral("−KES 96.67"));
        QCOMPARE(gui::text(s.window, QStringLiteral("x_expenses")), QStringLiteral("−KES 500.00"));
        QCOMPARE(gui::text(s.window, QStringLiteral("x_expected")), QStringLiteral("KES 693.33"));
        snapshot(&s.window, QStringLiteral("day-x-report"));

        // Net of the return; profit without the VAT: (440.80 − 60.80 − 260) − (83.34 − 60).
        s.window.shell()->navigate(QStringLiteral("/dashboard"));
        QTRY_COMPARE(gui::text(s.window, QStringLiteral("statRevenue")), QStringLiteral("KES 344.13"));
        // That is 120.00 − 23.34 = 96.66: the refund without its VAT is 96.67 − 13.33 = 83.34, and
        // the returned loaf brings back its cost of 60.
        QCOMPARE(gui::text(s.window, QStringLiteral("statProfit")), QStringLiteral("KES 96.66"));
        QCOMPARE(gui::text(s.window, QStringLiteral("statTransactions")),
                 QStringLiteral("2 transactions · KES 96.67 refunded"));
        snapshot(&s.window, QStringLiteral("day-dashboard"));

        // The count: 50 short.
        s.window.shell()->navigate(QStringLiteral("/shifts"));
        QTRY_VERIFY(gui::click(s.window, QStringLiteral("closeShiftButton")));
        QTRY_VERIFY(gui::showing(s.window, QStringLiteral("closeShiftDialog")));
        // The field starts at the expected cash, so an untouched dialog shows no shortage. Typing
        // replaces that figure: 643.33 − 693.33 = −50.00.
        QCOMPARE(gui::text(s.window, QStringLiteral("countedCashField")), QStringLiteral("693.33"));
        QVERIFY(gui::type(s.window, QStringLiteral("countedCashField"), QStringLiteral("643.33")));
        QCOMPARE(gui::text(s.window, QStringLiteral("varianceValue")), QStringLiteral("KES -50.00"));
        QCOMPARE(gui::text(s.window, QStringLiteral("varianceWord")), QStringLiteral("Shortage"));
        snapshot(&s.window, QStringLiteral("day-close"));
        QVERIFY(gui::click(s.window, QStringLiteral("confirmCloseShift")));
        QTRY_VERIFY(gui::showing(s.window, QStringLiteral("openShiftButton")));
        QTableWidget* history = nullptr;
        QTRY_VERIFY((history = gui::visible<QTableWidget>(s.window, QStringLiteral("shiftHistory"))));
        QTRY_COMPARE(history->item(0, 7)->text(), QStringLiteral("-50.00"));

        // The shift's report says the same.
        QVERIFY(gui::click(s.window, QStringLiteral("shiftReport_%1").arg(shift)));
        QTRY_VERIFY(gui::showing(s.window, QStringLiteral("recVariance")));
        QCOMPARE(gui::text(s.window, QStringLiteral("recExpected")), QStringLiteral("KES 693.33"));
        QCOMPARE(gui::text(s.window, QStringLiteral("recActual")), QStringLiteral("KES 643.33"));
        QCOMPARE(gui::text(s.window, QStringLiteral("recVariance")), QStringLiteral("KES -50.00"));
        QCOMPARE(gui::text(s.window, QStringLiteral("totalRevenue")), QStringLiteral("KES 344.13"));
        QCOMPARE(gui::text(s.window, QStringLiteral("grossProfit")), QStringLiteral("KES 96.66"));
        snapshot(&s.window, QStringLiteral("day-shift-report"));
        QVERIFY(gui::click(s.window, QStringLiteral("modalClose")));

        // And the Z report.
        s.window.shell()->navigate(QStringLiteral("/reports"));
        QVERIFY(gui::click(s.window, QStringLiteral("reportTab_z_report")));
        QTableWidget* z = nullptr;
        QTRY_VERIFY((z = gui::visible<QTableWidget>(s.window, QStringLiteral("zTable"))));
        // The list gives sales before refunds, 440.80, and the detail opened by the click gives
        // the net, 344.13. They are different figures and mustn't be made to match.
        QCOMPARE(z->item(0, 4)->text(), QStringLiteral("KES 440.80"));
        QCOMPARE(z->item(0, 5)->text(), QStringLiteral("KES -50.00"));
        QTest::mouseClick(z->viewport(), Qt::LeftButton, {}, z->visualItemRect(z->item(0, 1)).center());
        QTRY_VERIFY(gui::showing(s.window, QStringLiteral("z_variance")));
        QCOMPARE(gui::text(s.window, QStringLiteral("zNet")), QStringLiteral("KES 344.13"));
        QCOMPARE(gui::text(s.window, QStringLiteral("z_expected")), QStringLiteral("KES 693.33"));
        QCOMPARE(gui::text(s.window, QStringLiteral("z_variance")), QStringLiteral("KES -50.00"));
        snapshot(&s.window, QStringLiteral("day-z-report"));

        // VAT for the accountant: 40 + 20.80 charged, a third of the bread's 40 returned.
        QVERIFY(gui::click(s.window, QStringLiteral("reportTab_vat")));
        QTRY_COMPARE(gui::text(s.window, QStringLiteral("vatDue")), QStringLiteral("KES 47.47"));
        QTemporaryDir downloads;
        // The VAT file goes to the printing service's PDF folder, so that is pointed at a
        // temporary one before the export. QTemporaryDir deletes it at the end of the test.
        s.window.services().printing().setPdfDir(downloads.path());
        QVERIFY(gui::click(s.window, QStringLiteral("vatExport")));
        const QStringList saved = QDir(downloads.path()).entryList({QStringLiteral("vat-*.csv")});
        QCOMPARE(saved.size(), 1);
        QFile csv(downloads.filePath(saved.first()));
        QVERIFY(csv.open(QIODevice::ReadOnly));
        const QByteArray text = csv.readAll();
        // Across the row: sales 440.80, the VAT in them 60.80, sales without VAT 380.00, refunded
        // 96.67, the VAT in that 13.33, and VAT due 60.80 − 13.33 = 47.47.
        QVERIFY2(text.contains(",B,Standard,440.80,60.80,380.00,96.67,13.33,47.47"), text.constData());
        snapshot(&s.window, QStringLiteral("day-vat"));

        // The day's lines for the accountant, each with what was charged and how it was paid.
        const QString linesPath = downloads.filePath(QStringLiteral("sales.csv"));
        // The answer has to be set before the click, since it serves the next file dialog to open.
        dialogs::answerNextFileDialog(linesPath);
        QVERIFY(gui::click(s.window, QStringLiteral("salesExport")));
        QTRY_VERIFY(s.toasted(QStringLiteral("Exported 2 sale lines")));
        QFile lines(linesPath);
        QVERIFY(lines.open(QIODevice::ReadOnly));
        // trimmed() drops a last line break, which would otherwise give an empty fourth row.
        const QList<QByteArray> rows = lines.readAll().trimmed().split('\n');
        QCOMPARE(rows.size(), 3);
        const QByteArray today = QDate::currentDate().toString(Qt::ISODate).toLatin1();
        QVERIFY2(rows[1].startsWith(QByteArray(today + ',')), rows[1].constData());
        // The first 20 characters are the date, its comma and nine more that aren't compared. The
        // bread line still has 3 loaves and 290.00: the export lists what was sold, and a return
        // doesn't shrink it.
        QCOMPARE(rows[1].mid(20),
                 QByteArray(R"("INV-00001","Bread","BREAD",3,100.00,50.00,B,40.00,290.00,"Cash","Olive Owner")"));
        QCOMPARE(rows[2].mid(20),
                 QByteArray(R"("INV-00002","Milk","MILK",2,65.00,0.00,B,20.80,150.80,"Card","Olive Owner")"));
    }

private:
    std::unique_ptr<TempHost> m_t;
    qint64 m_owner = 0;
};

// The test shows widgets, so it needs the QApplication that QTEST_MAIN creates.
QTEST_MAIN(TestDayGui)
#include "tst_day_gui.moc"
