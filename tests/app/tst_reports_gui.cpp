// The owner's screens as an owner uses them: the dashboard's cards and alert card, each report
// tab with its figures, the audit log's filters and search, and leaving while they still load.
#include "support/fixtures.h"
#include "support/signed_in.h"

#include "app/ui/reports/audit_log_screen.h"
#include "app/ui/reports/dashboard_screen.h"
#include "app/ui/reports/report_tab.h"
#include "app/ui/reports/reports_screen.h"
#include "app/ui/shell/app_shell.h"

#include <QComboBox>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>

using namespace kovira;
using namespace fixtures;

// Drives the real main window, signed in as the owner, and reads the reports off its widgets by
// object name. A test first puts sales, shifts or log entries into the database through the
// services and plain SQL, then opens the window, navigates, and waits for the screen to fill,
// because figures are loaded after the screen appears. That is why the first look at a loaded
// widget uses a QTRY macro and later ones on the same screen can compare at once. Amounts follow
// from the sales made in each test, so a changed price or quantity there changes the texts
// expected below.
class TestReportsGui : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        // Built anew for each test and each data row, so the counts in the expected texts start
        // from an empty shop.
        m_t = std::make_unique<TempHost>();
        m_owner = addUser(*m_t, {QStringLiteral("owner"), QStringLiteral("Olive Owner"), QStringLiteral("owner")});
        completeSetup(*m_t);
    }
    // The window is a local of the test function and is gone by now, so the host is never released
    // under a live window.
    void cleanup() { m_t.reset(); }

    void dashboardOnAnEmptyShop()
    {
        SignedIn s(*m_t, QStringLiteral("owner"));
        s.window.shell()->navigate(QStringLiteral("/dashboard"));
        QTRY_VERIFY(gui::showing(s.window, QStringLiteral("noSales")));
        // Waited for apart from the sales card, as one part of the dashboard being filled does not
        // show that the other is.
        QTRY_VERIFY(gui::showing(s.window, QStringLiteral("stockGood")));
        QCOMPARE(gui::text(s.window, QStringLiteral("noSales")), QStringLiteral("No sales yet today"));
        QCOMPARE(gui::text(s.window, QStringLiteral("stockGood")), QStringLiteral("All stock levels good ✓"));
        QCOMPARE(gui::text(s.window, QStringLiteral("statRevenue")), QStringLiteral("KES 0.00"));
        QCOMPARE(gui::text(s.window, QStringLiteral("statAlerts")), QStringLiteral("0"));
    }

    // A sale today, a tracked product at 3, an untracked one at 3 and a tracked one never
    // stocked: the cards and the alert card count by the one low-stock rule (tracked products at
    // or below the threshold, 10 here; none on hand is out of stock).
    void dashboardCardsAndAlertCard()
    {
        // Ten in stock and one sold below leaves 9, just inside the threshold of 10.
        const qint64 sugar = addProduct(*m_t, QStringLiteral("Sugar 1kg"), QStringLiteral("6001"), 850, 10);
        addProduct(*m_t, QStringLiteral("Tracked three"), QString(), 10, 3);
        // The last argument turns stock tracking off; with the same quantity as the product before
        // it, tracking is what keeps it off the alerts.
        addProduct(*m_t, QStringLiteral("Loose three"), QString(), 10, 3, 1, false);
        const qint64 never = addProduct(*m_t, QStringLiteral("Never stocked"), QString(), 10, 0);
        // Removes the stock row altogether, since a product that has no row must be treated like
        // one with 0.
        m_t->db().execute(QStringLiteral("DELETE FROM inventory WHERE product_id = $1"), {never});
        const qint64 shift = m_t->app().shiftService().openShift(m_owner, 0).id;
        sell(shift, sugar, 1, 1000);
        // Gives the sold unit a cost, so the profit card has to show 850 - 600 = 250 and not the
        // full revenue.
        m_t->db().execute(QStringLiteral("UPDATE sale_items SET cost_price = 600"));

        SignedIn s(*m_t, QStringLiteral("owner"));
        s.window.shell()->navigate(QStringLiteral("/dashboard"));
        QTRY_COMPARE(gui::text(s.window, QStringLiteral("statRevenue")), QStringLiteral("KES 850.00"));
        QCOMPARE(gui::text(s.window, QStringLiteral("statProfit")), QStringLiteral("KES 250.00"));
        // All four products count here, the untracked one included; tracking matters only for the
        // alerts.
        QCOMPARE(gui::text(s.window, QStringLiteral("statProducts")), QStringLiteral("4"));
        QLabel* alerts = gui::visible<QLabel>(s.window, QStringLiteral("statAlerts"));
        QCOMPARE(alerts->text(), QStringLiteral("3")); // sugar at 9, the tracked one at 3, the one never stocked
        // The tone is a property set on the label, so it is read from there and not from a colour.
        QCOMPARE(alerts->property("tone").toString(), QStringLiteral("warning"));
        QCOMPARE(gui::text(s.window, QStringLiteral("statTransactions")), QStringLiteral("1 transaction"));
        QCOMPARE(gui::text(s.window, QStringLiteral("statOutOfStock")), QStringLiteral("1 out of stock"));
        QVERIFY(gui::text(s.window, QStringLiteral("stockRule")).contains(QStringLiteral("else 10")));

        QTableWidget* stock = nullptr;
        // The assignment sits inside the macro, which repeats it until a visible table is found;
        // the pointer can be used afterwards. The extra parentheses mark the assignment as
        // intended.
        QTRY_VERIFY((stock = gui::visible<QTableWidget>(s.window, QStringLiteral("stockAlerts"))));
        QStringList lines;
        for (int r = 0; r < stock->rowCount(); ++r)
            lines << stock->item(r, 0)->text() + u'|' + stock->item(r, 1)->text();
        // Products that are out come first, then the low ones by name: Sugar with 9 stands before
        // Tracked three with 3, so the order is not by quantity.
        QCOMPARE(lines, (QStringList{QStringLiteral("Never stocked|Out of stock"), QStringLiteral("Sugar 1kg|9 left"),
                                     QStringLiteral("Tracked three|3 left")}));
        QTableWidget* sales = nullptr;
        QTRY_VERIFY((sales = gui::visible<QTableWidget>(s.window, QStringLiteral("recentSales"))));
        QCOMPARE(sales->rowCount(), 1);
        QCOMPARE(sales->item(0, 2)->text(), QStringLiteral("1 item"));
        QCOMPARE(sales->item(0, 4)->text(), QStringLiteral("Completed"));
    }

    // Each tab opens on its own figures: the X reading of the open shift, a closed shift half a
    // shilling short, low stock, the best sellers and the exceptions list.
    void everyReportTab()
    {
        const qint64 pen = addProduct(*m_t, QStringLiteral("Pen"), QString(), 100, 4);
        // With four pens and two sold, 2 are left: under the minimum of 5, so the low-stock tab
        // lists the pen as low and not as critical.
        m_t->db().execute(QStringLiteral("UPDATE products SET min_stock_level = 5, reorder_point = 10"));
        ShiftService& shifts = m_t->app().shiftService();
        const qint64 first = shifts.openShift(m_owner, 500).id;
        sell(first, pen, 1, 100);
        // 500 float + 100 cash makes 600 expected; counting 599.5 leaves the closed shift 0.50
        // short.
        shifts.closeShift(first, 599.5, m_owner);
        // Left open on purpose: the X tab reads the open shift, while the Z tab must list the
        // first one only.
        const qint64 second = shifts.openShift(m_owner, 500).id;
        sell(second, pen, 1, 200); // 100 change: the drawer keeps 100

        SignedIn s(*m_t, QStringLiteral("owner"));
        s.window.shell()->navigate(QStringLiteral("/reports"));
        auto* screen = gui::visible<ReportsScreen>(s.window, QStringLiteral("screen_reports"));
        QVERIFY(screen);
        // The X report is the tab shown on arrival, so no click is needed before its figures.
        QCOMPARE(screen->currentTab(), QStringLiteral("x_report"));
        QTRY_VERIFY(gui::showing(s.window, QStringLiteral("x_expected")));
        QCOMPARE(gui::text(s.window, QStringLiteral("x_expected")), QStringLiteral("KES 600.00"));
        QCOMPARE(gui::text(s.window, QStringLiteral("x_cash_sales")), QStringLiteral("KES 100.00"));
        QCOMPARE(gui::text(s.window, QStringLiteral("xTransactions")), QStringLiteral("1"));

        QVERIFY(gui::click(s.window, QStringLiteral("reportTab_z_report")));
        QTableWidget* z = nullptr;
        QTRY_VERIFY((z = gui::visible<QTableWidget>(s.window, QStringLiteral("zTable"))));
        QCOMPARE(z->rowCount(), 1);
        QCOMPARE(z->item(0, 5)->text(), QStringLiteral("KES -0.50"));
        // Half a shilling is within tolerance, so a negative variance is still shown in green.
        QCOMPARE(z->item(0, 5)->foreground().color(), QColor(QStringLiteral("#16a34a")));
        // Table cells take mouse events through the viewport, and visualItemRect answers in the
        // viewport's coordinates. Clicking the table widget itself would miss the row.
        QTest::mouseClick(z->viewport(), Qt::LeftButton, {}, z->visualItemRect(z->item(0, 1)).center());
        QTRY_COMPARE(gui::text(s.window, QStringLiteral("zNet")), QStringLiteral("KES 100.00"));
        QTRY_VERIFY(gui::showing(s.window, QStringLiteral("z_variance")));
        QCOMPARE(gui::text(s.window, QStringLiteral("z_variance")), QStringLiteral("KES -0.50"));
        QCOMPARE(gui::visible<QLabel>(s.window, QStringLiteral("z_variance"))->property("tone").toString(),
                 QStringLiteral("success"));
        QVERIFY(gui::click(s.window, QStringLiteral("zBack")));
        // No waiting here: going back shows the list that is already loaded.
        QVERIFY(gui::showing(s.window, QStringLiteral("zTable")));

        QVERIFY(gui::click(s.window, QStringLiteral("reportTab_low_stock")));
        QTRY_VERIFY(gui::showing(s.window, QStringLiteral("lowTable"))); // Pen: 2 left, reorder point 10
        QCOMPARE(gui::text(s.window, QStringLiteral("lowFilter_all")), QStringLiteral("All (1)"));
        QVERIFY(gui::click(s.window, QStringLiteral("lowFilter_critical")));
        // The single low product does not pass the critical filter, so the tab changes to its
        // empty message while "All" had counted 1.
        QTRY_VERIFY(gui::showing(s.window, QStringLiteral("lowEmpty")));

        QVERIFY(gui::click(s.window, QStringLiteral("reportTab_top_products")));
        QTableWidget* top = nullptr;
        QTRY_VERIFY((top = gui::visible<QTableWidget>(s.window, QStringLiteral("topTable"))));
        QCOMPARE(top->rowCount(), 1);
        // Name and product code share one cell on two lines.
        QCOMPARE(top->item(0, 1)->text(), QStringLiteral("Pen\nPEN-1"));
        // One pen from each shift: the best sellers span shifts, open or closed.
        QCOMPARE(gui::text(s.window, QStringLiteral("topUnits")), QStringLiteral("2"));

        QVERIFY(gui::click(s.window, QStringLiteral("reportTab_audit")));
        // Neither a completed sale nor a cash shortage is an exception, so the list is empty
        // although a shift closed short.
        QTRY_VERIFY(gui::showing(s.window, QStringLiteral("exceptionsEmpty")));
        QCOMPARE(gui::text(s.window, QStringLiteral("exceptionFilter_all")), QStringLiteral("All (0)"));
    }

    void xReportWithoutAShift()
    {
        SignedIn s(*m_t, QStringLiteral("owner"));
        s.window.shell()->navigate(QStringLiteral("/reports"));
        QTRY_VERIFY(gui::showing(s.window, QStringLiteral("xNoShift")));
        QCOMPARE(gui::text(s.window, QStringLiteral("xNoShift")),
                 QStringLiteral("No active shift. Open a shift to view the X Report."));
        // With no shift there must be no variance either; a zero would look like a drawer that had
        // been counted and found right.
        QVERIFY(!gui::showing(s.window, QStringLiteral("xVariance")));
    }

    // The "Sales" filter keeps sale entries only; a search in capitals finds lower-case words;
    // an entry without a user reads "System".
    void auditLogFiltersAndSearch()
    {
        const qint64 pen = addProduct(*m_t, QStringLiteral("Pen"), QString(), 100, 4);
        const qint64 shift = m_t->app().shiftService().openShift(m_owner, 0).id;
        sell(shift, pen, 1, 100);
        // The entry leaves out the user, as the system's own do, and uses an action that is not in
        // the catalogue, so its label is made from the action's text.
        m_t->db().execute(QStringLiteral(
            "INSERT INTO activity_logs (action, description, old_value, new_value) VALUES ('backup:made', "
            "'Nightly copy', 'none', 'kovira-auto.db')"));

        SignedIn s(*m_t, QStringLiteral("owner"));
        s.window.services().auditService().waitForPendingWrites(); // the sign-in's entry
        s.window.shell()->navigate(QStringLiteral("/auditlog"));
        auto* screen = gui::visible<AuditLogScreen>(s.window, QStringLiteral("screen_auditlog"));
        QVERIFY(screen);
        QTableWidget* table = nullptr;
        QTRY_VERIFY((table = gui::visible<QTableWidget>(s.window, QStringLiteral("auditTable"))));
        // Opening the shift, the sale, the sign-in and the system's own entry.
        QTRY_COMPARE(table->rowCount(), 4);
        // Looked up by its description, so the test does not depend on where entries made close
        // together are sorted.
        const int system = findRow(table, QStringLiteral("Nightly copy"));
        QVERIFY(system >= 0);
        QCOMPARE(table->item(system, 2)->text(), QStringLiteral("System"));
        QCOMPARE(table->item(system, 1)->text(), QStringLiteral("backup made"));

        auto* action = gui::visible<QComboBox>(s.window, QStringLiteral("auditAction"));
        // The spy has to exist before the filter changes, or the signal could come and go
        // uncounted. Waiting on it also keeps the checks from reading the rows of the old list.
        QSignalSpy shown(screen, &AuditLogScreen::listShown);
        action->setCurrentIndex(action->findText(QStringLiteral("Sales")));
        QTRY_COMPARE(shown.size(), 1);
        QCOMPARE(table->rowCount(), 1);
        QCOMPARE(table->item(0, 1)->text(), QStringLiteral("Sale"));
        // The total here is that of the filtered list. A search, further down, keeps the total at
        // 4, because it narrows the rows already loaded and does not ask for a new list.
        QCOMPARE(gui::text(s.window, QStringLiteral("auditCount")), QStringLiteral("Showing 1 of 1 entries"));

        // The first choice lifts the filter; all four entries have to be back before the search is
        // tried on them.
        action->setCurrentIndex(0);
        QTRY_COMPARE(shown.size(), 2);
        gui::type(s.window, QStringLiteral("auditSearch"), QStringLiteral("ITEMS"));
        // Checked straight after typing, since the search needs no reload.
        QCOMPARE(table->rowCount(), 1);
        QVERIFY(table->item(0, 3)->text().contains(QStringLiteral("(1 items)")));
        QCOMPARE(gui::text(s.window, QStringLiteral("auditCount")), QStringLiteral("Showing 1 of 4 entries"));
        gui::type(s.window, QStringLiteral("auditSearch"), QStringLiteral("nothing like this"));
        QVERIFY(gui::showing(s.window, QStringLiteral("auditEmpty")));
    }

    // Leaving a report screen while its figures still load, by signing out or locking: the
    // sign-out and lock are logged, and the next sign-in finds a working till.
    void leavingWhileLoading_data()
    {
        QTest::addColumn<QString>("route");
        QTest::addColumn<bool>("viaLock");
        // Three screens times two ways out gives six rows, named like "reports lock".
        for (const char* route : {"dashboard", "reports", "auditlog"})
            for (const bool viaLock : {false, true})
                QTest::addRow("%s %s", route, viaLock ? "lock" : "sidebar") << QString::fromLatin1(route) << viaLock;
    }
    void leavingWhileLoading()
    {
        QFETCH(QString, route);
        QFETCH(bool, viaLock);
        SignedIn s(*m_t, QStringLiteral("owner"));
        // Nothing is awaited after navigating, so the test leaves while the screen's loads may
        // still be running. A wait here would defeat its purpose.
        s.window.shell()->navigate(QLatin1Char('/') + route);
        if (viaLock) {
            QVERIFY(gui::click(s.window, QStringLiteral("lockButton")));
            QTRY_VERIFY(gui::showing(s.window, QStringLiteral("lockScreen")));
            // The result is not checked, but that of the next click is, so the test still fails if
            // the full sign-out cannot be reached.
            gui::click(s.window, QStringLiteral("usePasswordButton"));
            QVERIFY(gui::click(s.window, QStringLiteral("logoutCompletely")));
        } else {
            QVERIFY(gui::click(s.window, QStringLiteral("logoutButton")));
        }
        QTRY_VERIFY(gui::showing(s.window, QStringLiteral("signInPage")));
        QTest::qWait(50); // the abandoned loads finish into nothing
        // Objects released with deleteLater are deleted now, within the test, so a late result
        // that still pointed at the old screen would show up here.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        s.window.services().auditService().waitForPendingWrites();
        // The inner query fixes the order by id before the actions are joined, so the text shows
        // the sequence as it happened.
        const QString actions =
            m_t->scalar(QStringLiteral("SELECT group_concat(action, ',') FROM (SELECT action FROM activity_logs "
                                       "ORDER BY id)"))
                .toString();
        // Signing out from the lock screen logs both steps, and the lock must not be logged as a
        // logout or the other way round.
        QCOMPARE(actions, viaLock ? QStringLiteral("login,lock,logout") : QStringLiteral("login,logout"));
        gui::type(s.window, QStringLiteral("usernameField"), QStringLiteral("owner"));
        gui::type(s.window, QStringLiteral("passwordField"), QStringLiteral("secret1"));
        gui::click(s.window, QStringLiteral("signInButton"));
        // There is a shell only once someone is signed in, and the next line uses the pointer, so
        // it has to be waited for.
        QTRY_VERIFY(s.window.shell() != nullptr);
        s.window.shell()->navigate(QLatin1Char('/') + route);
        QTRY_VERIFY(gui::showing(s.window, QStringLiteral("screen_") + route));
    }

private:
    void sell(qint64 shift, qint64 product, qint64 quantity, double cash)
    {
        // The product must exist, as first() needs a list that is not empty.
        CartLine line{m_t->app().db().catalog().getProductsByIds({product}).first(), quantity};
        // The cash may exceed the price; the sale keeps only what is due, as when 200 is given for
        // a pen at 100.
        m_t->app().saleService().completeSale({line}, 1, {{QStringLiteral("cash"), cash}},
                                              m_t->app().db().getSettings(), shift, m_owner);
    }
    static int findRow(QTableWidget* table, const QString& description)
    {
        // Compares the whole description in column 3 and answers the first matching row, or -1
        // when there is none, which callers must check before using it as a row.
        for (int r = 0; r < table->rowCount(); ++r)
            if (table->item(r, 3)->text() == description)
                return r;
        return -1;
    }

    std::unique_ptr<TempHost> m_t;
    qint64 m_owner = 0;
};

// Widgets need a full application object, unlike the report tests that run without a display.
QTEST_MAIN(TestReportsGui)
#include "tst_reports_gui.moc"
