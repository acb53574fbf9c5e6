// Drives the Sales History screen as a manager and as a cashier: finding a sale, opening it,
// refunding one line, voiding another, reprinting, and leaving with those dialogs open. Checks
// what the user reads and what the database holds.
#include "support/fixtures.h"
#include "support/signed_in.h"

#include "app/sales/pos_controller.h"
#include "app/ui/sales/sales_history_screen.h"
#include "app/ui/shell/app_shell.h"
#include "app/ui/widgets/modal_dialog.h"

#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

using namespace kovira;
using namespace fixtures;

// Qt Test calls init before each test function and each data row, so a case starts from its own
// host with three users, two products and an open shift. Sales are put in through the services
// first, and then SignedIn opens the window as the user under test. From there the case works
// through widgets looked up by object name and reads the screen with rows and cell and the
// database with value. Results that arrive through the event loop are awaited with the QTRY_
// macros; a plain QCOMPARE means that the text must be right as soon as the click returns. The
// window is a local of the test, so it is gone before cleanup drops the host it runs on.
class TestSalesGui : public QObject
{
    Q_OBJECT

private slots:
    // Builds the state that the fixed numbers in the tests depend on: a new database makes the
    // first sale INV-00001 and the first return RET-00001.
    void init()
    {
        m_t = std::make_unique<TempHost>();
        m_owner = addUser(*m_t, {QStringLiteral("owner"), QStringLiteral("Olive Owner"), QStringLiteral("owner")});
        addUser(*m_t, {QStringLiteral("manager"), QStringLiteral("Mary Manager"), QStringLiteral("manager")});
        addUser(*m_t, {QStringLiteral("cash"), QStringLiteral("Cash Ier")});
        completeSetup(*m_t);
        // The order of these two calls matters: Milk is the second product, and
        // managerRefundsAndVoids reads its stock with product_id = 2.
        addProduct(*m_t, QStringLiteral("Sugar 1kg"), QStringLiteral("6001"), 850, 5);
        addProduct(*m_t, QStringLiteral("Milk 500ml"), QStringLiteral("6002"), 65, 10);
        // The sales and the cash refunds need an open shift. It starts with 0 in the drawer and
        // its id goes into each completeSale call.
        m_shift = m_t->app().shiftService().openShift(m_owner, 0).id;
    }
    void cleanup() { m_t.reset(); }

    // Tells the two empty texts apart: nothing sold at all, and sales filtered down to nothing.
    // Choosing a filter is enough to switch to the second, even though the database still holds no
    // sale.
    void emptyHistory()
    {
        SignedIn s(*m_t, QStringLiteral("manager"));
        SalesHistoryScreen* screen = open(s);
        QTRY_COMPARE(gui::text(s.window, QStringLiteral("salesNotice")), QStringLiteral("No sales recorded yet."));
        QVERIFY(gui::click(s.window, QStringLiteral("filter_voided")));
        QCOMPARE(gui::text(s.window, QStringLiteral("salesNotice")), QStringLiteral("No matching sales."));
        QVERIFY(screen->shown().isEmpty());
    }

    // A manager finds a customer's sale by part of the name in another case, refunds one of its
    // lines in cash, then voids a card sale: the list, the stock and the drawer follow.
    void managerRefundsAndVoids()
    {
        sellThree();
        SignedIn s(*m_t, QStringLiteral("manager"));
        SalesHistoryScreen* screen = open(s);
        QTRY_COMPARE(rows(s), 3);
        gui::type(s.window, QStringLiteral("salesSearch"), QStringLiteral("wanJIRU"));
        QTRY_COMPARE(rows(s), 1); // once typing pauses
        QCOMPARE(cell(s, 0, 2), QStringLiteral("Wanjiru Kamau"));
        // The sale has one sugar and two milks, so 2 is its number of lines, not its three units.
        QCOMPARE(cell(s, 0, 3), QStringLiteral("2"));
        QCOMPARE(cell(s, 0, 6), QStringLiteral("Completed"));
        clickRow(s, 0);
        QTRY_VERIFY(gui::showing(s.window, QStringLiteral("saleDialog")));
        QCOMPARE(gui::text(s.window, QStringLiteral("modalTitle")), QStringLiteral("Sale — INV-00001"));
        // The lines come to 850 + 2 × 65 = 980, and 1,000 was paid in cash, which leaves 20 in
        // change.
        QCOMPARE(gui::text(s.window, QStringLiteral("saleDetailChange")), QStringLiteral("KES 20.00"));
        QCOMPARE(gui::text(s.window, QStringLiteral("saleDetailPayment_0")), QStringLiteral("Cash KES 1,000.00"));

        QVERIFY(gui::click(s.window, QStringLiteral("saleRefund")));
        QTRY_VERIFY(gui::showing(s.window, QStringLiteral("refundDialog")));
        // The refund dialog takes the place of the sale dialog. The wait allows for the first one
        // closing a little after the second appears.
        QTRY_VERIFY(!gui::showing(s.window, QStringLiteral("saleDialog")));
        // With no quantity chosen there is nothing to refund, so the button stays off. The suffix
        // _1 below is the zero-based line, here the milk.
        QVERIFY(!button(s, QStringLiteral("refundConfirm"))->isEnabled());
        QVERIFY(!gui::showing(s.window, QStringLiteral("refundRestock_1")));
        for (int i = 0; i < 3; ++i) // two were bought: the third press changes nothing
            QVERIFY(gui::click(s.window, QStringLiteral("refundPlus_1")));
        QCOMPARE(gui::text(s.window, QStringLiteral("refundQuantity_1")), QStringLiteral("2"));
        // Back from 2 to 1, so the total is one milk at 65. The restock choice, hidden at quantity
        // zero, shows now that something is coming back.
        QVERIFY(gui::click(s.window, QStringLiteral("refundMinus_1")));
        QCOMPARE(gui::text(s.window, QStringLiteral("refundTotal")), QStringLiteral("KES 65.00"));
        QVERIFY(gui::showing(s.window, QStringLiteral("refundRestock_1")));
        QCOMPARE(gui::text(s.window, QStringLiteral("refundMethod_cash")),
                 QStringLiteral("💵 Cash (deducted from shift drawer)"));
        QVERIFY(!button(s, QStringLiteral("refundConfirm"))->isEnabled()); // no reason yet
        // The reason is the last thing the confirm button waits for. Its label repeats the amount,
        // so the user sees what will be paid out before pressing.
        QVERIFY(gui::type(s.window, QStringLiteral("refundReason"), QStringLiteral("Leaking")));
        QCOMPARE(gui::text(s.window, QStringLiteral("refundConfirm")), QStringLiteral("Refund KES 65.00"));
        QVERIFY(gui::click(s.window, QStringLiteral("refundConfirm")));
        QTRY_VERIFY(s.toasted(QStringLiteral("RET-00001 — KES 65.00 refunded")));
        QTRY_VERIFY(!gui::showing(s.window, QStringLiteral("refundDialog")));
        QTRY_COMPARE(cell(s, 0, 6), QStringLiteral("Part refunded")); // the list was read again
        // Milk started at 10, the first sale took 2 and the second 1, and one came back: 10 - 3 +
        // 1 = 8. The restock choice was not touched, so this also pins its default to putting
        // goods back on the shelf.
        QCOMPARE(value("SELECT quantity_on_hand FROM inventory WHERE product_id = 2").toLongLong(), 10 - 3 + 1);
        // The drawer event stores the refund as a positive amount; its type is what marks it as
        // money going out.
        QCOMPARE(value("SELECT amount FROM cash_drawer_events WHERE event_type = 'refund'").toDouble(), 65.0);

        // A partly returned sale offers the rest for return, and no void.
        clickRow(s, 0);
        // The search text is still in place, so row 0 is the same sale as before the reload.
        QTRY_VERIFY(gui::showing(s.window, QStringLiteral("saleDialog")));
        QVERIFY(gui::showing(s.window, QStringLiteral("saleRefund")));
        QVERIFY(!gui::showing(s.window, QStringLiteral("saleVoid")));
        // The text begins with a real minus sign, not the ASCII hyphen, and the comparison is
        // exact.
        QCOMPARE(gui::text(s.window, QStringLiteral("saleDetailRefunded")), QStringLiteral("−KES 65.00"));
        QVERIFY(gui::click(s.window, QStringLiteral("saleClose")));
        QTRY_VERIFY(!gui::showing(s.window, QStringLiteral("saleDialog")));

        gui::type(s.window, QStringLiteral("salesSearch"), QString());
        QVERIFY(gui::click(s.window, QStringLiteral("filter_completed")));
        // The partly refunded INV-00001 no longer counts as completed. That leaves INV-00003 in
        // row 0 and INV-00002 in row 1, newest first.
        QTRY_COMPARE(rows(s), 2);
        QCOMPARE(cell(s, 1, 0), QStringLiteral("INV-00002"));
        clickRow(s, 1);
        QTRY_VERIFY(gui::showing(s.window, QStringLiteral("saleDialog")));
        QVERIFY(gui::click(s.window, QStringLiteral("saleVoid")));
        QTRY_VERIFY(gui::showing(s.window, QStringLiteral("voidDialog")));
        QVERIFY(!button(s, QStringLiteral("voidConfirm"))->isEnabled());
        QVERIFY(gui::click(s.window, QStringLiteral("voidReason_4"))); // Other
        QTRY_VERIFY(gui::showing(s.window, QStringLiteral("voidOther")));
        // Choosing Other is not a reason by itself: the button stays off until the extra field has
        // text.
        QVERIFY(!button(s, QStringLiteral("voidConfirm"))->isEnabled());
        QVERIFY(gui::type(s.window, QStringLiteral("voidOther"), QStringLiteral("Card reversed")));
        QVERIFY(gui::click(s.window, QStringLiteral("voidConfirm")));
        QTRY_VERIFY(s.toasted(QStringLiteral("INV-00002 voided")));
        QTRY_COMPARE(rows(s), 1); // the completed filter holds after the reload
        // The note keeps the typed words after the prefix, not the name of the chosen reason.
        QCOMPARE(value("SELECT status || '|' || notes FROM sales WHERE sale_number = 'INV-00002'").toString(),
                 QStringLiteral("voided|Voided: Card reversed"));
        // The voided sale was paid by card, so the drawer gets no second refund event and the
        // count stays at the one from the milk.
        QCOMPARE(value("SELECT COUNT(*) FROM cash_drawer_events WHERE event_type = 'refund'").toLongLong(), 1);

        gui::type(s.window, QStringLiteral("salesSearch"), QStringLiteral("zzz"));
        QTRY_COMPARE(gui::text(s.window, QStringLiteral("salesNotice")), QStringLiteral("No matching sales."));
        // The notice is already right here. The further wait gives a late reload the time to bring
        // rows back, which the next check would then catch.
        QTest::qWait(400);
        QVERIFY(screen->shown().isEmpty());
    }

    // A sale paid partly by M-Pesa is refunded the way it was paid: the dialog proposes the
    // original methods with each one's part, and the drawer pays only the cash part.
    void splitSaleRefundProposesItsMethods()
    {
        // completeSale takes whole Product values, so the product is looked up by name; without a
        // match this one would stay default-built.
        Product sugar;
        for (const Product& p : m_t->app().db().getProducts())
            if (p.name == QLatin1String("Sugar 1kg"))
                sugar = p;
        // Two sugars cost 1,700, split into 700 cash and 1,000 M-Pesa, so nothing is left over as
        // change.
        m_t->app().saleService().completeSale(
            {{sugar, 2}}, 1,
            {{QStringLiteral("cash"), 700}, {QStringLiteral("mpesa"), 1000, QStringLiteral("QJN2T4XY8A")}},
            m_t->app().db().getSettings(), m_shift, m_owner);
        SignedIn s(*m_t, QStringLiteral("manager"));
        open(s);
        QTRY_COMPARE(rows(s), 1);
        clickRow(s, 0);
        QTRY_VERIFY(gui::showing(s.window, QStringLiteral("saleDialog")));
        QVERIFY(gui::click(s.window, QStringLiteral("saleRefund")));
        QTRY_VERIFY(gui::showing(s.window, QStringLiteral("refundDialog")));
        // Nobody has clicked a method yet, so this pins the default for a split sale. The chosen
        // button is known by its "active" property.
        QVERIFY(button(s, QStringLiteral("refundMethod_original_payment"))->property("active").toBool());
        QVERIFY(!gui::showing(s.window, QStringLiteral("refundParts"))); // nothing chosen yet
        QVERIFY(gui::click(s.window, QStringLiteral("refundPlus_0")));
        // One sugar is 850 of 1,700, half the sale, so each method gives back half of what it
        // took: 350 of the 700 in cash and 500 of the 1,000 by M-Pesa.
        QTRY_COMPARE(gui::text(s.window, QStringLiteral("refundParts")),
                     QStringLiteral("Back to: Cash KES 350.00 · M-Pesa KES 500.00"));
        s.window.resize(1280, 720);
        snapshot(&s.window, QStringLiteral("refund-split"));
        // Cash pays everything from the drawer, so the split has no meaning and disappears.
        // Switching back must restore it, which the drawer amount below proves: 350 and not 850.
        QVERIFY(gui::click(s.window, QStringLiteral("refundMethod_cash")));
        QVERIFY(!gui::showing(s.window, QStringLiteral("refundParts")));
        QVERIFY(gui::click(s.window, QStringLiteral("refundMethod_original_payment")));
        QVERIFY(gui::type(s.window, QStringLiteral("refundReason"), QStringLiteral("Torn bag")));
        QVERIFY(gui::click(s.window, QStringLiteral("refundConfirm")));
        QTRY_VERIFY(s.toasted(QStringLiteral("RET-00001 — KES 850.00 refunded")));
        QCOMPARE(value("SELECT amount FROM cash_drawer_events WHERE event_type = 'refund'").toDouble(), 350.0);
        // One row is stored for each method, and the two add up to the 850 in the toast.
        QCOMPARE(value("SELECT GROUP_CONCAT(amount, '+') FROM return_payments").toString(),
                 QStringLiteral("350.0+500.0"));
    }

    // The list holds the newest sales; a search also finds any older one, by its invoice number
    // typed in any case or as its digits, or by its customer.
    void searchFindsOlderSales()
    {
        sellThree(); // INV-00001 is Wanjiru Kamau's
        const Database db = m_t->db();
        // Adds 257 sales, numbers 4 to 260, dated an hour ahead. They are newer than the three
        // real ones and more than the 200 rows the list loads, so INV-00001 can be reached by
        // searching only.
        db.execute(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 4 UNION ALL SELECT i + 1 FROM n WHERE i < 260) "
                                  "INSERT INTO sales (sale_number, shift_id, status, total_amount, created_at) "
                                  "SELECT printf('INV-%05d', i), $1, 'completed', 10, datetime('now', '+1 hour') "
                                  "FROM n"),
                   {m_shift});
        SignedIn s(*m_t, QStringLiteral("manager"));
        SalesHistoryScreen* screen = open(s);
        QTRY_COMPARE(rows(s), 200);
        for (const QString& typed : {QStringLiteral("inv-00001"), QStringLiteral("1"), QStringLiteral("wanj")}) {
            gui::type(s.window, QStringLiteral("salesSearch"), typed);
            // The row count is tested first because last() must not be called on an empty list.
            // The digit 1 may match other numbers too, so the check looks at the last row, where
            // the oldest match stands.
            QTRY_VERIFY2(rows(s) >= 1 && screen->shown().last().number() == QStringLiteral("INV-00001"),
                         qPrintable(typed));
        }
        // The search for "wanj" is still in force, so the last row is Wanjiru Kamau's sale.
        clickRow(s, rows(s) - 1);
        QTRY_VERIFY(gui::showing(s.window, QStringLiteral("saleDialog")));
        QCOMPARE(gui::text(s.window, QStringLiteral("modalTitle")), QStringLiteral("Sale — INV-00001"));
    }

    // A cashier allowed to see the history but not to refund sees "Reprint" and "Close" only.
    void cashierSeesReprintAndClose()
    {
        sellThree();
        // Cashiers do not have this permission by default. It is granted before the window exists,
        // so the session starts with it.
        m_t->db().execute(QStringLiteral(
            "UPDATE role_permissions SET granted = 1 WHERE role = 'cashier' AND permission = 'sales:view_all'"));
        SignedIn s(*m_t, QStringLiteral("cash"));
        open(s);
        QTRY_COMPARE(rows(s), 3);
        clickRow(s, 2);
        QTRY_VERIFY(gui::showing(s.window, QStringLiteral("saleDialog")));
        QStringList buttons;
        // The window also holds the buttons of the sidebar and the screen behind, so only visible
        // ones that sit directly in a dialog footer count. Comparing the whole list checks their
        // order too.
        for (QPushButton* b : s.window.findChildren<QPushButton*>())
            if (b->isVisible() && b->parentWidget() && b->parentWidget()->objectName() == QLatin1String("modalFooter"))
                buttons << b->text();
        QCOMPARE(buttons, (QStringList{QStringLiteral("Reprint"), QStringLiteral("Close")}));
    }

    // Reprint from the row: the receipt goes out as the printer is set (a PDF here, with no
    // drawer pulse), and a failure says why.
    void reprint_data()
    {
        QTest::addColumn<bool>("writable");
        QTest::newRow("saved") << true;
        QTest::newRow("failed") << false;
    }
    void reprint()
    {
        QFETCH(bool, writable);
        sellThree();
        fixtures::setSetting(*m_t, QStringLiteral("printer_type"), QStringLiteral("pdf"));
        // Declared before the window and therefore removed after it, so the folder is there for as
        // long as the window may write to it.
        QTemporaryDir downloads;
        SignedIn s(*m_t, QStringLiteral("manager"));
        QTemporaryDir elsewhere;
        QFile blocker(elsewhere.filePath(QStringLiteral("blocker"))); // a file where a folder should be
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        // In the failing case the folder would have to lie inside an ordinary file. No system can
        // create that, whatever rights the user running the tests has.
        s.window.services().printing().setPdfDir(writable ? downloads.path()
                                                          : blocker.fileName() + QStringLiteral("/x"));
        open(s);
        QTRY_COMPARE(rows(s), 3);
        // Rows run from newest to oldest, so row 2 is the first sale. Column 7 holds the printer,
        // while the other tests click column 0 to open the sale.
        clickRow(s, 2, 7); // the printer on the oldest sale's row
        QCOMPARE(cell(s, 2, 0), QStringLiteral("INV-00001"));
        if (writable) {
            QTRY_COMPARE(QDir(downloads.path()).entryList(QDir::Files).size(), 1);
            const QString saved = QDir(downloads.path()).entryInfoList(QDir::Files).first().absoluteFilePath();
            QTRY_VERIFY(s.toasted(QStringLiteral("Receipt saved to ") + saved));
            QVERIFY(saved.endsWith(QLatin1String("receipt-INV-00001-copy.pdf"))); // a reprint is a copy
            // The toast offers to open the file it names.
            const QList<QLabel*> toasts = s.window.toasts().findChildren<QLabel*>(QStringLiteral("toast"));
            // Other toasts may be up at the same time, so one match is enough. The label carries
            // the path in its "file" property, and the link in its text only says "open".
            QVERIFY(std::any_of(toasts.cbegin(), toasts.cend(), [&](const QLabel* t) {
                return t->property("file").toString() == saved && t->text().contains(u"href=\"open\"");
            }));
        } else {
            // Only the start of the message is compared, since the reason after it comes from the
            // failed save. QTRY_VERIFY calls this again until the toast turns up.
            const auto failed = [&s] {
                const QStringList shown = s.window.toasts().messages();
                return std::any_of(shown.cbegin(), shown.cend(),
                                   [](const QString& m) { return m.startsWith(QLatin1String("Reprint failed: ")); });
            };
            QTRY_VERIFY(failed());
        }
        QVERIFY(!gui::showing(s.window, QStringLiteral("saleDialog"))); // the button does not open the row
    }

    // Locking or logging out with the refund or void dialog open leaves nothing behind.
    void leavingWithDialogsOpen_data()
    {
        QTest::addColumn<QString>("opener");
        QTest::addColumn<bool>("fromLock");
        QTest::newRow("refund, lock") << "saleRefund" << true;
        QTest::newRow("void, sidebar") << "saleVoid" << false;
        // An empty opener means that no second dialog is opened, so the sale dialog itself is the
        // one left open.
        QTest::newRow("sale, lock") << "" << true;
    }
    void leavingWithDialogsOpen()
    {
        QFETCH(QString, opener);
        QFETCH(bool, fromLock);
        sellThree();
        SignedIn s(*m_t, QStringLiteral("manager"));
        open(s);
        QTRY_COMPARE(rows(s), 3);
        clickRow(s, 0);
        QTRY_VERIFY(gui::showing(s.window, QStringLiteral("saleDialog")));
        // There is no wait for the second dialog: leaving follows at once, so the change from one
        // dialog to the other may still be under way.
        if (!opener.isEmpty())
            QVERIFY(gui::click(s.window, opener));
        if (fromLock) {
            QVERIFY(gui::click(s.window, QStringLiteral("lockButton")));
            QTRY_VERIFY(gui::showing(s.window, QStringLiteral("lockScreen")));
            // The result is ignored on purpose of the flow: what has to work is the full logout on
            // the next line.
            gui::click(s.window, QStringLiteral("usePasswordButton"));
            QVERIFY(gui::click(s.window, QStringLiteral("logoutCompletely")));
        } else {
            QVERIFY(gui::click(s.window, QStringLiteral("logoutButton")));
        }
        QTRY_VERIFY(gui::showing(s.window, QStringLiteral("signInPage")));
        // Objects released with deleteLater live until their DeferredDelete event is delivered.
        // Delivering those events now keeps dialogs that are already on their way out from being
        // counted below.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(s.window.findChildren<ModalDialog*>().size(), 0);
        // All three sales are still completed, so walking away from a half-done refund or void
        // saved nothing.
        QCOMPARE(value("SELECT COUNT(*) FROM sales WHERE status = 'completed'").toLongLong(), 3);
    }

private:
    // INV-00001 for Wanjiru Kamau (a sugar and two milks, cash 1,000); INV-00002 a card milk;
    // INV-00003 a walk-in sugar in cash.
    void sellThree()
    {
        // The new customer gets id 2, which the first sale below passes as its customer; the other
        // sales pass 1, the walk-in.
        m_t->app().catalogStore().addCustomer(NewCustomer{QStringLiteral("Wanjiru Kamau")});
        const QList<Product> products = m_t->app().db().getProducts();
        const auto find = [&](const QString& name) {
            for (const Product& p : products)
                if (p.name == name)
                    return p;
            // An unknown name gives an empty Product, not an error, so the names here must match
            // those in init.
            return Product{};
        };
        const Product sugar = find(QStringLiteral("Sugar 1kg"));
        const Product milk = find(QStringLiteral("Milk 500ml"));
        SaleService& sales = m_t->app().saleService();
        const Settings settings = m_t->app().db().getSettings();
        // The order of these three calls fixes the invoice numbers. Here 980 is due and 1,000 is
        // handed over, while the other two sales are paid exactly.
        sales.completeSale({{sugar, 1}, {milk, 2}}, 2, {{QStringLiteral("cash"), 1000}}, settings, m_shift, m_owner);
        sales.completeSale({{milk, 1}}, 1, {{QStringLiteral("card"), 65}}, settings, m_shift, m_owner);
        sales.completeSale({{sugar, 1}}, 1, {{QStringLiteral("cash"), 850}}, settings, m_shift, m_owner);
    }
    // Goes through the shell's own navigation, so the role's right to the page applies. The screen
    // belongs to the window, so the pointer must not be used after a logout.
    SalesHistoryScreen* open(SignedIn& s)
    {
        s.window.shell()->navigate(QStringLiteral("/sales"));
        return gui::visible<SalesHistoryScreen>(s.window, QStringLiteral("screen_sales"));
    }
    // Looked up again on each call and not kept, because the screen may be replaced or gone
    // between two steps. The callers below therefore expect null.
    QTableView* table(SignedIn& s) { return gui::visible<QTableView>(s.window, QStringLiteral("salesTable")); }
    // Gives 0 while no table is visible, so a QTRY_COMPARE can start polling before the screen is
    // up. A zero alone does not prove that an empty table is showing.
    int rows(SignedIn& s)
    {
        QTableView* t = table(s);
        return t ? t->model()->rowCount() : 0;
    }
    // Reads the display text from the model, so it does not depend on scrolling. The result is
    // empty without a table or for a cell outside the model.
    QString cell(SignedIn& s, int row, int column)
    {
        QTableView* t = table(s);
        return t ? t->model()->index(row, column).data().toString() : QString();
    }
    // Cells are painted by the view and are not widgets, so the click goes to the viewport at the
    // centre of the cell. Nothing scrolls here, so the row must already be in view. A failed
    // QVERIFY leaves this helper but not the test that called it.
    void clickRow(SignedIn& s, int row, int column = 0)
    {
        QTableView* t = table(s);
        QVERIFY(t);
        QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, t->visualRect(t->model()->index(row, column)).center());
    }
    // The tests use the result without a null check, so wait for the dialog that holds the button
    // first.
    QPushButton* button(SignedIn& s, const QString& name) { return gui::visible<QPushButton>(s.window, name); }
    QVariant value(const char* sql) { return m_t->scalar(QString::fromUtf8(sql)); }

    // Held by pointer so that init can build a new host for each case and cleanup can destroy it.
    std::unique_ptr<TempHost> m_t;
    qint64 m_owner = 0;
    qint64 m_shift = 0;
};

// The class is declared in a .cpp file, so the code that moc generates for Q_OBJECT has to be
// included after it.
QTEST_MAIN(TestSalesGui)
#include "tst_sales_gui.moc"
