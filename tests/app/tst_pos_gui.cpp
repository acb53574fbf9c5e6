// Drives the till the way a cashier does, keyboard first: the scanner into the search box,
// Enter rules, stock refusals, Escape order, F2 to pay and the change, parking and resuming,
// method keys in the payment dialog, and the discount rule. Checks what the cashier reads and
// what the database holds.
#include "support/fixtures.h"
#include "support/signed_in.h"
#include "support/test_clock.h"
#include "support/test_http_server.h"

#include "app/catalog/catalog_store.h"
#include "app/catalog/scanner_detector.h"
#include "app/sales/mpesa_service.h"
#include "app/sales/pos_controller.h"
#include "app/settings/settings_service.h"
#include "app/ui/sales/cart_view.h"
#include "app/ui/sales/mpesa_panel.h"
#include "app/ui/sales/payment_dialog.h"
#include "app/ui/sales/pos_screen.h"
#include "app/ui/shell/app_shell.h"
#include "app/ui/shifts/shifts_screen.h"
#include "app/ui/widgets/modal_dialog.h"
#include "app/ui/widgets/shift_context.h"
#include "host/error.h"

#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

#include <QApplication>
#include <QJsonArray>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>

using namespace kovira;
using namespace fixtures;

namespace {

// Clicks one of a cart line's painted buttons where a cashier would.
bool clickCartButton(QWidget& window, int line, CartLineDelegate::Button button)
{
    // The cart's buttons are painted by a delegate and are not widgets, so they have no object
    // name to look up. The helper finds the list instead and works out where the button was drawn
    // inside the line.
    auto* view = gui::visible<QListView>(window, QStringLiteral("cartLines"));
    // Without this check a line past the end would give an invalid index and an empty rectangle,
    // and the click would land somewhere meaningless. The false return lets the caller's QVERIFY
    // stop the test here.
    if (!view || line >= view->model()->rowCount())
        return false;
    // visualRect answers in the viewport's coordinates, which is why the click below goes to the
    // viewport and not to the list view itself. The delegate's own buttonRect is used so that the
    // click follows the painting if the layout changes.
    const QRect rect = view->visualRect(view->model()->index(line, 0));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, CartLineDelegate::buttonRect(rect, button).center());
    return true;
}

// A relay that gives a token, accepts the prompt as `checkout`, then answers each look at the
// result with `result` (given how many looks came before).
TestHttpServer::Script relayScript(const QString& checkout, std::function<TestHttpServer::Answer(int)> result)
{
    // Both arguments are captured by value because the server runs the script long after this
    // function has returned. What `result` itself captures by reference, such as a `paid` or
    // `released` flag, must still outlive the server; the tests declare the flag first.
    return [checkout, result](const TestHttpServer::Request& r, int before) {
        if (r.path == QLatin1String("/token"))
            return TestHttpServer::json({{QStringLiteral("access_token"), QStringLiteral("tok")}});
        // The accepted code is sent as the text "0", while paidAnswer sends the number 0 by
        // default.
        if (r.path == QLatin1String("/stkpush"))
            return TestHttpServer::json({{QStringLiteral("ResponseCode"), QStringLiteral("0")},
                                         {QStringLiteral("CheckoutRequestID"), checkout}});
        // A path other than the token and the prompt counts as a look at the result, so the tests
        // steer what happens after the prompt only through `result`.
        return result(before);
    };
}

// This answer carries no ResultCode at all, which is what sets it apart from a definite one:
// neither paid nor failed, so the till has to look again.
TestHttpServer::Answer stillPending()
{
    // Each call builds a fresh answer, so a script can repeat it for as long as its flag says the
    // customer has not decided.
    return TestHttpServer::json({{QStringLiteral("pending"), true}});
}

// The customer paid: ResultCode `code`, the receipt and, when given, the amount.
TestHttpServer::Answer paidAnswer(const QString& receipt, std::optional<double> amount, const QJsonValue& code = 0)
{
    // Receipt and amount travel as a list of Name/Value objects and not as plain fields, so the
    // code that reads them has to search by Name and cannot count on a position.
    QJsonArray items{QJsonObject{{QStringLiteral("Name"), QStringLiteral("MpesaReceiptNumber")},
                                 {QStringLiteral("Value"), receipt}}};
    // With no amount given, the Amount entry is left out and not sent as 0. mpesaPaidAfterCancel
    // relies on this to check that a payment without a reported amount is still recorded.
    if (amount)
        items.append(
            QJsonObject{{QStringLiteral("Name"), QStringLiteral("Amount")}, {QStringLiteral("Value"), *amount}});
    // `code` is a QJsonValue so that the same answer can carry success as the number 0 or as the
    // text "0"; the row "ResultCode as text" needs the second form.
    return TestHttpServer::json({{QStringLiteral("ResultCode"), code},
                                 {QStringLiteral("CallbackMetadata"), QJsonObject{{QStringLiteral("Item"), items}}}});
}

// Points the M-Pesa service at the scripted relay and fills in the rest of its settings. The tests
// call it before openTill. A test that leaves it out, such as methodKeysAndCardPayment, gets the
// "not configured" answer when it tries to send a prompt.
void useRelay(TempHost& t, const QString& url)
{
    setSettings(t, {{QStringLiteral("mpesa_relay_url"), url},
                    {QStringLiteral("mpesa_consumer_key"), QStringLiteral("key")},
                    {QStringLiteral("mpesa_consumer_secret"), QStringLiteral("secret")},
                    {QStringLiteral("mpesa_shortcode"), QStringLiteral("174379")},
                    {QStringLiteral("mpesa_passkey"), QStringLiteral("passkey")}});
}

} // namespace

// Each test gets a new host with one owner and three products from init(), then usually calls
// openTill() to open a shift, sign in and wait for the till. Actions go through real key and mouse
// events or the screen's own methods; results are read from the widgets by object name and from
// the database through m_t. QTRY_ checks are used where the screen catches up only after the event
// loop has run.
class TestPosGui : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this before each test function and again before each data row, so no sale,
    // shift or setting carries over. Tests may therefore expect exact values such as INV-00001 or
    // PARK-001.
    void init()
    {
        m_t = std::make_unique<TempHost>();
        // The id is kept because shifts are opened in this user's name, and everyScreenFits writes
        // a shift row that refers to it.
        m_owner = addUser(*m_t, {QStringLiteral("owner"), QStringLiteral("Olive Owner"), QStringLiteral("owner")});
        completeSetup(*m_t);
        m_t->app().catalogStore().addCategory(NewCategory{QStringLiteral("Drinks")});
        // Order matters twice. Sugar is added first and payCashWithF2 reads its stock as
        // product_id 1, while the till lists by name, so the tests reach Milk at 0, Soda at 1 and
        // Sugar at 2. A new product that sorts earlier moves those positions, as Biscuits and Gum
        // do in the tests that add them.
        addProduct(*m_t, QStringLiteral("Sugar 1kg"), QStringLiteral("6001"), 850, 2);
        addProduct(*m_t, QStringLiteral("Milk 500ml"), QStringLiteral("6002"), 65, 10);
        addProduct(*m_t, QStringLiteral("Soda"), QStringLiteral("6003"), 50, 10, 2);
    }
    // Runs after the test function has returned, when its local SignedIn and its window are
    // already destroyed, so the host is not taken away from under a live window.
    void cleanup() { m_t.reset(); }

    // Logging out (from the sidebar or the lock screen) with any screen's dialog open used to
    // delete dialogs twice and end the program; now each goes once, with nothing left behind.
    void logoutWithDialogsOpen_data()
    {
        QTest::addColumn<QString>("route");
        QTest::addColumn<QString>("opener"); // button that opens the dialog; "F2"/"F4" keys on the till
        QTest::addColumn<bool>("fromLock");
        // Each pair is a route and what opens a dialog there. With the two ways of logging out,
        // the seven pairs give fourteen rows.
        const QList<std::pair<const char*, const char*>> screens = {{"pos", "F2"},
                                                                    {"pos", "F4"},
                                                                    {"shifts", "cashInButton"},
                                                                    {"products", "addProductButton"},
                                                                    {"categories", "newCategoryButton"},
                                                                    {"customers", "addCustomerButton"},
                                                                    {"users", "addUserButton"}};
        // The row name is built from all three values, for example "pos F2 lock", so a failing
        // combination can be run alone from the command line.
        for (const auto& [route, opener] : screens)
            for (const bool fromLock : {false, true})
                QTest::addRow("%s %s %s", route, opener, fromLock ? "lock" : "sidebar")
                    << QString::fromLatin1(route) << QString::fromLatin1(opener) << fromLock;
    }
    void logoutWithDialogsOpen()
    {
        QFETCH(QString, route);
        QFETCH(QString, opener);
        QFETCH(bool, fromLock);
        auto [s, pos] = openTill();
        // F2 needs something to charge, so the till gets one Milk first. The focus is put in the
        // search box because that is where the key is sent below.
        if (route == QLatin1String("pos")) {
            pos->addToCart(pos->listing().at(0));
            searchBox(*s)->setFocus();
        } else {
            s->window.shell()->navigate(QLatin1Char('/') + route);
        }
        // findChildren also returns hidden dialogs, so only the visible ones are counted; each
        // bool adds 0 or 1. The `&s = s` form is there because C++17 does not let a lambda capture
        // a structured binding by its plain name.
        auto openDialogs = [&s = s] {
            int n = 0;
            for (ModalDialog* d : s->window.findChildren<ModalDialog*>())
                n += d->isVisible();
            return n;
        };
        // An opener that begins with a capital F is taken for a function key and anything else for
        // a button's object name. Button names in this table must therefore not begin with "F".
        if (opener.startsWith(u'F'))
            QTest::keyClick(searchBox(*s), opener == QLatin1String("F2") ? Qt::Key_F2 : Qt::Key_F4);
        else
            QVERIFY(gui::click(s->window, opener));
        QTRY_COMPARE(openDialogs(), 1);
        if (fromLock) {
            // Locks with the dialog still open, then logs out from the lock screen. The click on
            // "usePasswordButton" is not checked, while the one on "logoutCompletely" must
            // succeed.
            QVERIFY(gui::click(s->window, QStringLiteral("lockButton")));
            QTRY_VERIFY(gui::showing(s->window, QStringLiteral("lockScreen")));
            gui::click(s->window, QStringLiteral("usePasswordButton"));
            QVERIFY(gui::click(s->window, QStringLiteral("logoutCompletely")));
        } else {
            QVERIFY(gui::click(s->window, QStringLiteral("logoutButton")));
        }
        QTRY_VERIFY(gui::showing(s->window, QStringLiteral("signInPage")));
        // deleteLater only posts an event, and that event may still be waiting while the test
        // function runs. Sending the deferred deletes now makes the count below show what really
        // remains, and would bring out a second delete of the same dialog here.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Unlike openDialogs, this counts hidden dialogs too: after logging out none may be left
        // in the window, shown or not.
        QCOMPARE(s->window.findChildren<ModalDialog*>().size(), 0);
        // And the till works again for the next cashier.
        gui::type(s->window, QStringLiteral("usernameField"), QStringLiteral("owner"));
        // The same window is signed in again, which shows that logging out left the shell able to
        // build its screens a second time. The shift was never closed, so the till appears and not
        // the notice that no shift is open.
        gui::type(s->window, QStringLiteral("passwordField"), QStringLiteral("secret1"));
        gui::click(s->window, QStringLiteral("signInButton"));
        QTRY_VERIFY(gui::showing(s->window, QStringLiteral("till")));
    }

    // A service call failing inside a slot (the parked cart cannot be taken off the list) is shown,
    // changes nothing, and the program goes on.
    void failingCallInASlotIsShown()
    {
        auto [s, pos] = openTill();
        pos->addToCart(pos->listing().at(0));
        pos->park();
        // RAISE(ABORT) undoes the DELETE and hands its text back as the error message, which the
        // toast then repeats. In SQLite a TEMP trigger belongs to the connection that made it and
        // is not stored in the database file.
        m_t->db().execute(QStringLiteral("CREATE TEMP TRIGGER stuck BEFORE DELETE ON parked_sales "
                                         "BEGIN SELECT RAISE(ABORT, 'database is locked'); END"));
        pos->toggleParked();
        QTRY_VERIFY(gui::click(s->window, QStringLiteral("resume_PARK-001")));
        QVERIFY(s->toasted(QStringLiteral("Could not resume PARK-001: database is locked")));
        // An empty cart together with the row still stored is the point: had the cart been filled
        // although the DELETE failed, the same parked sale could be resumed and sold twice.
        QVERIFY(pos->cart().isEmpty());
        QCOMPARE(m_t->scalar(QStringLiteral("SELECT COUNT(*) FROM parked_sales")).toLongLong(), 1);
        m_t->db().execute(QStringLiteral("DROP TRIGGER stuck"));
        // With the trigger gone the same button works, so the failed attempt left the dialog open
        // and its list usable.
        QVERIFY(gui::click(s->window, QStringLiteral("resume_PARK-001")));
        QCOMPARE(pos->cart().units(), 1);
    }

    // The till fits the screens shops have: nothing forces the window wider, and every control a
    // cashier needs is inside it and not covered.
    void tillFitsTheScreen_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("1024x768") << QSize(1024, 768);
        QTest::newRow("1280x720") << QSize(1280, 720);
        QTest::newRow("1366x768") << QSize(1366, 768);
    }
    void tillFitsTheScreen()
    {
        QFETCH(QSize, size);
        auto [s, pos] = openTill();
        // The index runs 0, 1, 1, 0, 1, 1, which gives 2 Milk and 4 Soda. Sugar at index 2 is
        // passed over because its stock of 2 could bring up a refusal.
        for (int i = 0; i < 6; ++i)
            pos->addToCart(pos->listing().at(i % 3 == 2 ? 1 : i % 3));
        s->window.resize(size);
        // Qt does not shrink a window below the minimum size of its layout, so a screen that needs
        // more room than asked keeps the window larger and fails here.
        QTRY_COMPARE(s->window.size(), size);
        QCoreApplication::processEvents();
        snapshot(&s->window, QStringLiteral("pos-%1x%2").arg(size.width()).arg(size.height()));
        const QRect inside = s->window.rect();
        // The list mixes the till's own controls with those of the sidebar and the cart, because
        // the window has to hold both side by side at its narrowest. The name is passed to
        // QVERIFY2 so that a missing control is named in the failure.
        for (const char* name :
             {"posSearch", "customerChoice", "parkedButton", "productGrid", "cartTitle", "totalValue", "discountField",
              "chargeButton", "nav_pos", "logoutButton", "lockButton"}) {
            QWidget* w = gui::visible(s->window, QString::fromLatin1(name));
            QVERIFY2(w, name);
            // A widget's position is relative to its parent, so the corner is mapped to the window
            // first. The whole rectangle must lie inside: a button cut off by one pixel fails as
            // well.
            const QRect r(w->mapTo(&s->window, QPoint(0, 0)), w->size());
            QVERIFY2(inside.contains(r), qPrintable(QStringLiteral("%1 at %2,%3 %4x%5 is outside the window")
                                                        .arg(QString::fromLatin1(name))
                                                        .arg(r.x())
                                                        .arg(r.y())
                                                        .arg(r.width())
                                                        .arg(r.height())));
        }
        // Paying fits too, with a part taken and change to give: nothing to scroll to.
        pos->openPayment();
        PaymentDialog* dialog = pos->paymentDialog();
        QTRY_VERIFY(dialog->isVisible());
        // Method 0 is cash. The cart comes to 2 × 65 + 4 × 50 = 330; 100 taken as a part leaves
        // 230, and 1,000 typed against that gives 770 in change. The list of parts and the change
        // line then take up room at the same time, which makes the dialog tall.
        dialog->selectMethod(0);
        QVERIFY(gui::type(s->window, QStringLiteral("paymentAmount"), QStringLiteral("100")));
        QVERIFY(dialog->addPart());
        QVERIFY(gui::type(s->window, QStringLiteral("paymentAmount"), QStringLiteral("1,000")));
        QCoreApplication::processEvents();
        auto* scroll = gui::visible<QScrollArea>(s->window, QStringLiteral("modalScroll"));
        QVERIFY(scroll);
        // A scroll bar whose maximum is 0 has nothing to scroll, so the content is no taller than
        // the area that shows it. The layout may need another pass of the event loop, hence QTRY.
        QTRY_COMPARE(scroll->verticalScrollBar()->maximum(), 0);
        snapshot(&s->window, QStringLiteral("payment-%1x%2").arg(size.width()).arg(size.height()));
    }

    // Every screen is usable on a laptop: none forces the window wider or taller than the screen.
    void everyScreenFits_data()
    {
        QTest::addColumn<QString>("route");
        QTest::addColumn<QSize>("size");
        // Fourteen routes at two sizes give 28 rows. The till itself is not among them because
        // tillFitsTheScreen covers it.
        for (const char* route : {"products", "categories", "inventory", "customers", "shifts", "sales", "backup",
                                  "settings", "users", "permissions", "dashboard", "reports", "auditlog", "expenses"})
            for (const QSize size : {QSize(1280, 720), QSize(1366, 768)})
                QTest::addRow("%s %dx%d", route, size.width(), size.height()) << QString::fromLatin1(route) << size;
    }
    void everyScreenFits()
    {
        QFETCH(QString, route);
        QFETCH(QSize, size);
        // A busy shop's closed shift: wide amounts and a long name.
        m_t->db().execute(
            QStringLiteral(
                "INSERT INTO shifts (shift_number, user_id, opening_cash, closing_cash, expected_cash, cash_sales, "
                "total_sales, opened_at, closed_at, status) VALUES ('SH-20261201-001', $1, 25000, 1234567.8, "
                "1234590.25, 1209590.25, 2345678.9, '2026-12-01 05:00:00', '2026-12-01 17:00:00', 'closed')"),
            {m_owner});
        // Both changes are written straight to the database before sign-in, so the screens read
        // them on their first load. The shift adds up: 25,000 opening cash and 1,209,590.25 in
        // cash sales make 1,234,590.25 expected, and the 1,234,567.80 counted is 22.45 short. It
        // is already closed, so openTill can still open one of its own.
        m_t->db().execute(QStringLiteral("UPDATE users SET full_name = 'Wanjiku Nyambura-Kamau' WHERE id = $1"),
                          {m_owner});
        auto [s, pos] = openTill();
        s->window.shell()->navigate(QLatin1Char('/') + route);
        s->window.resize(size);
        QTRY_COMPARE(s->window.size(), size);
        QCoreApplication::processEvents();
        snapshot(&s->window, QStringLiteral("%1-%2x%3").arg(route).arg(size.width()).arg(size.height()));
        // The history table is the one place where a button can be pushed out of view by wide
        // figures in the columns before it, so the route gets a check of its own.
        if (route == QLatin1String("shifts")) {
            // Every shift's "Report" stays whole in sight.
            auto* history = gui::visible<QTableWidget>(s->window, QStringLiteral("shiftHistory"));
            QVERIFY(history);
            for (int r = 0; r < history->rowCount(); ++r) {
                // Column 9, counted from 0, holds the "Report" button as a cell widget. cellWidget
                // gives null for a cell that has none, so moving the columns fails here and not
                // with a crash.
                QWidget* report = history->cellWidget(r, 9);
                QVERIFY(report);
                // Measured against the viewport and not the table, since the table's rectangle
                // also takes in its headers and scroll bars, which could hide part of the button.
                QVERIFY(history->viewport()->rect().contains(
                    QRect(report->mapTo(history->viewport(), QPoint(0, 0)), report->size())));
            }
        }
        QWidget* screen = s->window.shell()->currentScreen();
        QVERIFY(screen);
        // The screen's rectangle is mapped to the window and must lie wholly inside it. A window
        // that kept its size but let the screen run over its edge would pass the size check and
        // fail here.
        QVERIFY(s->window.rect().contains(QRect(screen->mapTo(&s->window, QPoint(0, 0)), screen->size())));
        // The owner's whole menu shows without scrolling, above the user's footer.
        auto* nav = s->window.findChild<QScrollArea*>(QStringLiteral("navScroll"));
        QVERIFY(nav);
        // This check runs for each route because the sidebar stands beside all of them; a maximum
        // of 0 means that the longest menu, the owner's, fits at this height.
        QCOMPARE(nav->verticalScrollBar()->maximum(), 0);
    }

    // Each role's menu shows whole, above the user's footer, at both laptop sizes.
    void sidebarFitsEveryRole_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<QSize>("size");
        for (const char* role : {"manager", "cashier"})
            for (const QSize size : {QSize(1280, 720), QSize(1366, 768)})
                QTest::addRow("%s %dx%d", role, size.width(), size.height()) << QString::fromLatin1(role) << size;
    }
    void sidebarFitsEveryRole()
    {
        QFETCH(QString, role);
        QFETCH(QSize, size);
        // The role's name serves as the user name too, so SignedIn can sign in with the same
        // string. The full name is a long one on purpose, because it has to fit in the sidebar's
        // footer.
        addUser(*m_t, {role, QStringLiteral("Wanjiku Nyambura-Kamau"), role});
        // No shift is opened here: the menu and the footer are what is measured, and they show
        // with or without one.
        SignedIn s(*m_t, role);
        s.window.resize(size);
        QTRY_COMPARE(s.window.size(), size);
        QCoreApplication::processEvents();
        snapshot(&s.window, QStringLiteral("sidebar-%1-%2x%3").arg(role).arg(size.width()).arg(size.height()));
        auto* nav = s.window.findChild<QScrollArea*>(QStringLiteral("navScroll"));
        QVERIFY(nav && nav->isVisible());
        QCOMPARE(nav->verticalScrollBar()->maximum(), 0);
        auto* footer = s.window.findChild<QWidget*>(QStringLiteral("sidebarFooter"));
        QVERIFY(footer);
        // The bottom edge of the menu and the top edge of the footer are both mapped to the
        // window, which makes them comparable whatever their parents are. Equal values are
        // allowed: the two may touch but not overlap.
        QVERIFY(nav->mapTo(&s.window, QPoint(0, nav->height())).y() <= footer->mapTo(&s.window, QPoint(0, 0)).y());
    }

    void noShiftNoTill()
    {
        // Signs in directly and not through openTill, which would open a shift and so hide the
        // very state under test.
        SignedIn s(*m_t, QStringLiteral("owner"));
        QVERIFY(gui::showing(s.window, QStringLiteral("noShiftNotice")));
        QCOMPARE(gui::text(s.window, QStringLiteral("shiftPill")), QStringLiteral(" No Shift"));
        gui::click(s.window, QStringLiteral("goToShifts"));
        QCOMPARE(s.window.shell()->currentSegment(), QStringLiteral("shifts"));
        // Open one from the Shifts screen: the till appears and the pill names the shift.
        gui::click(s.window, QStringLiteral("openShiftButton"));
        QTRY_VERIFY(gui::showing(s.window, QStringLiteral("openShiftDialog")));
        // An empty amount leaves the button enabled and is refused only on confirming, whereas
        // "-1" below is refused while typing: the problem shows beside the field and the button is
        // disabled.
        gui::click(s.window, QStringLiteral("confirmOpenShift")); // empty
        QCOMPARE(gui::text(s.window, QStringLiteral("dialogError")),
                 QStringLiteral("Enter a valid opening cash amount"));
        gui::type(s.window, QStringLiteral("openingCashField"), QStringLiteral("-1"));
        QCOMPARE(gui::text(s.window, QStringLiteral("openingCashProblem")), QStringLiteral("Must be 0 or more"));
        QVERIFY(!gui::visible<QPushButton>(s.window, QStringLiteral("confirmOpenShift"))->isEnabled());
        // Zero is a valid opening amount, since a drawer may start empty; openTill opens its
        // shifts the same way.
        gui::type(s.window, QStringLiteral("openingCashField"), QStringLiteral("0"));
        gui::click(s.window, QStringLiteral("confirmOpenShift"));
        QTRY_VERIFY(gui::text(s.window, QStringLiteral("shiftPill")).startsWith(QStringLiteral("SH-")));
        // Opening the shift does not leave the Shifts screen, so the test goes back to the till
        // itself and waits for it to take the place of the notice.
        s.window.shell()->navigate(QStringLiteral("/pos"));
        QTRY_VERIFY(gui::showing(s.window, QStringLiteral("till")));
    }

    void shiftDialogs()
    {
        // The shift is opened through the service before sign-in, so the screen starts with 300 in
        // the drawer and the limits below can be tested at the exact cent.
        m_t->app().shiftService().openShift(m_owner, 300);
        SignedIn s(*m_t, QStringLiteral("owner"));
        s.window.shell()->navigate(QStringLiteral("/shifts"));
        QCOMPARE(gui::text(s.window, QStringLiteral("shiftFigure1")), QStringLiteral("KES 300.00")); // cash in drawer
        // The argument is in minutes. Below an hour only minutes are shown; 61 crosses the hour
        // and becomes one hour and one minute.
        QCOMPARE(ShiftsScreen::duration(59), QStringLiteral("59m"));
        QCOMPARE(ShiftsScreen::duration(61), QStringLiteral("1h 1m"));

        gui::click(s.window, QStringLiteral("cashOutButton"));
        QTRY_VERIFY(gui::showing(s.window, QStringLiteral("cashDialog")));
        // One cent more than the drawer holds is refused, while exactly 300 passes further down.
        // The notes are still empty at this point, so the message also shows that the amount is
        // judged before the notes.
        gui::type(s.window, QStringLiteral("cashAmountField"), QStringLiteral("300.01"));
        gui::click(s.window, QStringLiteral("confirmCash"));
        QCOMPARE(gui::text(s.window, QStringLiteral("dialogError")),
                 QStringLiteral("Amount exceeds current cash balance"));
        gui::type(s.window, QStringLiteral("cashAmountField"), QStringLiteral("300"));
        // Notes made of spaces alone count as missing, so the reason for taking cash out cannot be
        // skipped by pressing the space bar.
        gui::visible<QPlainTextEdit>(s.window, QStringLiteral("cashNotesField"))->setPlainText(QStringLiteral("   "));
        gui::click(s.window, QStringLiteral("confirmCash"));
        QCOMPARE(gui::text(s.window, QStringLiteral("dialogError")),
                 QStringLiteral("Notes are required for cash movements"));
        gui::visible<QPlainTextEdit>(s.window, QStringLiteral("cashNotesField"))
            ->setPlainText(QStringLiteral("To the bank"));
        gui::click(s.window, QStringLiteral("confirmCash"));
        QTRY_VERIFY(!gui::showing(s.window, QStringLiteral("cashDialog")));
        // 300 − 300 leaves 0, and the shell's shift figures follow without the screen being opened
        // again.
        QTRY_COMPARE(s.window.shell()->shifts().currentBalance(), 0.0);

        gui::click(s.window, QStringLiteral("closeShiftButton"));
        QTRY_VERIFY(gui::showing(s.window, QStringLiteral("closeShiftDialog")));
        // Outside a blind close the count is filled in with the expected cash, here 0 after the
        // cash out, so the variance starts as balanced.
        QCOMPARE(gui::text(s.window, QStringLiteral("countedCashField")), QStringLiteral("0.00"));
        QCOMPARE(gui::text(s.window, QStringLiteral("varianceWord")), QStringLiteral("Balanced ✓"));
        // An amount between 0 and one cent is refused and not rounded to 0, so a typing slip does
        // not pass as an empty drawer.
        gui::type(s.window, QStringLiteral("countedCashField"), QStringLiteral("0.004"));
        QCOMPARE(gui::text(s.window, QStringLiteral("countedCashProblem")), QStringLiteral("Enter 0 or at least 0.01"));
        // A negative count never closes a shift.
        gui::type(s.window, QStringLiteral("countedCashField"), QStringLiteral("-5"));
        QCOMPARE(gui::text(s.window, QStringLiteral("countedCashProblem")), QStringLiteral("Must be 0 or more"));
        QVERIFY(!gui::visible<QPushButton>(s.window, QStringLiteral("confirmCloseShift"))->isEnabled());
        gui::type(s.window, QStringLiteral("countedCashField"), QStringLiteral("0"));
        snapshot(&s.window, QStringLiteral("close-shift"));
        gui::click(s.window, QStringLiteral("confirmCloseShift"));
        QTRY_VERIFY(gui::showing(s.window, QStringLiteral("openShiftButton")));
        QCOMPARE(gui::text(s.window, QStringLiteral("shiftPill")), QStringLiteral(" No Shift"));
        // The database holds this one shift only, so the query needs no WHERE.
        QCOMPARE(m_t->scalar(QStringLiteral("SELECT status FROM shifts")).toString(), QStringLiteral("closed"));
    }

    // Blind close: the drawer's figure stays hidden until the count is typed and confirmed;
    // then the count is fixed and the variance shows, signed and coloured.
    void blindClose()
    {
        // Set before sign-in, so that the Shifts screen starts out hiding the figure.
        fixtures::setSettings(*m_t, {{QStringLiteral("blind_close"), QStringLiteral("1")}});
        m_t->app().shiftService().openShift(m_owner, 300);
        SignedIn s(*m_t, QStringLiteral("owner"));
        s.window.shell()->navigate(QStringLiteral("/shifts"));
        QCOMPARE(gui::text(s.window, QStringLiteral("shiftFigure1")), QStringLiteral("Counted at close"));
        gui::click(s.window, QStringLiteral("closeShiftButton"));
        QTRY_VERIFY(gui::showing(s.window, QStringLiteral("closeShiftDialog")));
        // The pointer is kept because this same button serves both steps: its text goes from
        // "Confirm Count" to "Close Shift", and the test follows that change on one object.
        auto* confirm = gui::visible<QPushButton>(s.window, QStringLiteral("confirmCloseShift"));
        QCOMPARE(gui::text(s.window, QStringLiteral("countedCashField")), QString());
        QCOMPARE(confirm->text(), QStringLiteral("Confirm Count"));
        QVERIFY(!confirm->isEnabled()); // nothing counted yet
        QVERIFY(!gui::showing(s.window, QStringLiteral("varianceValue")));
        // Gathers the text of the labels that are visible in the dialog. Hidden labels are passed
        // over, since a cashier cannot read them, and the typed count is not included because it
        // sits in a line edit and not in a label.
        const auto dialogText = [&] {
            QStringList all;
            for (const QLabel* l :
                 gui::visible<QWidget>(s.window, QStringLiteral("closeShiftDialog"))->findChildren<QLabel*>())
                if (l->isVisible())
                    all << l->text();
            return all.join(u'|');
        };
        QVERIFY2(!dialogText().contains(u"300"), qPrintable(dialogText()));
        // The count differs from the 300 in the drawer and does not contain "300" itself, so
        // finding those digits on a label can only mean that the expected figure has leaked.
        QVERIFY(gui::type(s.window, QStringLiteral("countedCashField"), QStringLiteral("1,280")));
        QVERIFY(!dialogText().contains(u"300")); // typing tells nothing either
        // The first click only fixes the count. The shift is still open, and the expected cash and
        // the variance appear: 1,280 − 300 = +980.
        gui::click(s.window, QStringLiteral("confirmCloseShift"));
        QTRY_COMPARE(confirm->text(), QStringLiteral("Close Shift"));
        QVERIFY(dialogText().contains(u"KES 300.00"));
        QCOMPARE(gui::text(s.window, QStringLiteral("varianceValue")), QStringLiteral("+KES 980.00"));
        // Once the expected figure can be seen the count must not change, or a cashier could
        // adjust it until the variance disappeared and the blind close would prove nothing.
        QVERIFY(gui::visible<QLineEdit>(s.window, QStringLiteral("countedCashField"))->isReadOnly());
        snapshot(&s.window, QStringLiteral("close-shift-blind"));
        gui::click(s.window, QStringLiteral("confirmCloseShift"));
        QTRY_VERIFY(gui::showing(s.window, QStringLiteral("openShiftButton")));
        // The count stored is the one confirmed before the figure was shown.
        QCOMPARE(m_t->scalar(QStringLiteral("SELECT closing_cash FROM shifts")).toDouble(), 1280.0);
    }

    void scanIntoTheSearchBox()
    {
        auto [s, pos] = openTill();
        QLineEdit* search = searchBox(*s);
        TestClock clock;
        // Each reading of the clock moves it on by 10, so the keys arrive as fast as a scanner
        // sends them whatever the speed of the machine running the test.
        // enterAddsTheOnlyListedProduct uses 500 to look like a person.
        clock.setStepPerRead(10);
        QTest::keyClicks(search, QStringLiteral("6001"));
        QTest::keyClick(search, Qt::Key_Return);
        QCOMPARE(pos->cart().units(), 1); // one unit: the Enter belonged to the scan
        // The code is taken out of the search box after a scan that found its product; otherwise
        // the next scan would be added to the end of it.
        QCOMPARE(search->text(), QString());
        QVERIFY(s->toasted(QStringLiteral("Added: Sugar 1kg")));
        snapshot(&s->window, QStringLiteral("pos"));

        // A barcode the category filter hides is not found; the code lands in the search box.
        gui::click(s->window, QStringLiteral("posPill_2"));
        // Choosing a category reads the listing again. The scan has to wait for that, or it could
        // be matched against the products of the old filter.
        QTRY_VERIFY(!pos->isLoading());
        QTest::keyClicks(search, QStringLiteral("6002"));
        QTest::keyClick(search, Qt::Key_Return);
        QVERIFY(s->toasted(QStringLiteral("No product found for: 6002")));
        // Compare with the successful scan above: here the code is kept, so the cashier can see
        // what was read.
        QCOMPARE(search->text(), QStringLiteral("6002"));
        QCOMPARE(pos->cart().units(), 1);
    }

    // A code with "-", "+", "=" or "/" arrives whole when the focus is outside any field, and its
    // characters never act as cart shortcuts; a lone "-" typed by a person still does.
    void scanWithShortcutCharactersOutsideAField()
    {
        // Biscuits sorts before the others, so the listing has four products and Milk moves to
        // position 1. The test waits for all four before it uses that position.
        addProduct(*m_t, QStringLiteral("Biscuits"), QStringLiteral("BIS-CUI+AB=1/2"), 40, 10);
        auto [s, pos] = openTill();
        (void)QTest::qWaitFor([pos = pos] { return pos->listing().size() == 4; }, 5000);
        pos->addToCart(pos->listing().at(1)); // Milk, selected below
        auto* charge = gui::visible(s->window, QStringLiteral("chargeButton"));
        // A button takes the focus so that the keys arrive outside any text field, where "+" and
        // "-" act on the cart.
        charge->setFocus();
        QTest::keyClick(charge, Qt::Key_Down);
        QCOMPARE(pos->selectedLine(), 0);
        TestClock clock;
        clock.setStepPerRead(10);
        // The focus widget is looked up once for the whole burst, so all the characters go to the
        // widget that had the focus when it began. The Enter below looks it up again, in case the
        // focus has moved.
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("BIS-CUI+AB=1/2"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        // A key held back to see whether a scan follows acts when its gap has passed. Moving the
        // clock well beyond the gap gives a stray "-" or "+" from the code the chance to show
        // itself before the cart is checked.
        clock.advance(500); // anything held back would act by now
        QCOMPARE(pos->cart().lines().size(), 2);
        // Milk was the selected line. Had the "-" in the code been taken as a shortcut, its
        // quantity would have gone from 1 to 0; a "+" would have made it 2.
        QCOMPARE(pos->cart().lines().at(0).quantity, 1); // Milk untouched
        QCOMPARE(pos->cart().lines().at(1).product.name, QStringLiteral("Biscuits"));
        QVERIFY(s->toasted(QStringLiteral("Added: Biscuits")));

        clock.setStepPerRead(0);
        pos->controller().select(1);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Plus);
        QCOMPARE(pos->cart().lines().at(1).quantity, 1); // held for the scanner's gap
        // 100 is enough for the gap to pass without another key, so the "+" is taken as typed by a
        // person and the quantity goes from 1 to 2.
        clock.advance(100);
        QCOMPARE(pos->cart().lines().at(1).quantity, 2);
    }

    // Two quick taps on a card are two units, not one and a double-click.
    void doubleTapAddsTwo()
    {
        auto [s, pos] = openTill();
        auto* grid = gui::visible<QListView>(s->window, QStringLiteral("productGrid"));
        QVERIFY(grid);
        // Row 1 is Soda. With 10 in stock, neither tap can be refused for lack of it.
        const QPoint at = grid->visualRect(grid->model()->index(1, 0)).center();
        // What a widget receives for a double tap: press, release, double-click, release.
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, at);
        const QPointF global = grid->viewport()->mapToGlobal(QPointF(at));
        // A double-click event takes the place of the second press, so a grid that listened only
        // for presses would miss the second tap. The event is built by hand to send precisely this
        // sequence.
        QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(at), global, Qt::LeftButton, Qt::LeftButton, {});
        QApplication::sendEvent(grid->viewport(), &dbl);
        // The buttons still held are given as none, because Qt describes the state after the
        // release. sendEvent delivers at once and does not take ownership, so the events can live
        // on the stack.
        QMouseEvent up(QEvent::MouseButtonRelease, QPointF(at), global, Qt::LeftButton, Qt::NoButton, {});
        QApplication::sendEvent(grid->viewport(), &up);
        QCOMPARE(pos->cart().units(), 2);
    }

    void enterAddsTheOnlyListedProduct()
    {
        auto [s, pos] = openTill();
        QLineEdit* search = searchBox(*s);
        TestClock clock;
        // With 500 between readings the keys are too slow for a scan. The text stays in the search
        // box as a search, and the Enter means "add the only match".
        clock.setStepPerRead(500); // a person typing
        QTest::keyClicks(search, QStringLiteral("milk"));
        // The search has to narrow the listing to one product before Enter is pressed; with
        // several still listed there would be no single product to add.
        QTRY_COMPARE(pos->listing().size(), 1);
        QTest::keyClick(search, Qt::Key_Return);
        QCOMPARE(pos->cart().lines().first().product.name, QStringLiteral("Milk 500ml"));
        QCOMPARE(search->text(), QString());
    }

    void stockLimitsAndEscapeOrder()
    {
        auto [s, pos] = openTill();
        // Taken as a copy, so the three calls below use the same product even if the listing is
        // refreshed after one of them.
        const Product sugar = pos->listing().at(2); // by name: Milk, Soda, Sugar
        QCOMPARE(sugar.name, QStringLiteral("Sugar 1kg"));
        // Stock is 2, so the first two units go in and the third is refused. The cart stays at 2
        // and is neither emptied nor pushed over the limit.
        pos->addToCart(sugar);
        pos->addToCart(sugar);
        pos->addToCart(sugar);
        QVERIFY(s->toasted(QStringLiteral("Not enough stock")));
        QCOMPARE(pos->cart().units(), 2);
        QVERIFY(clickCartButton(s->window, 0, CartLineDelegate::Button::Plus));
        QCOMPARE(pos->cart().units(), 3); // "+" does not check stock
        QCOMPARE(gui::text(s->window, QStringLiteral("cartTitle")), QStringLiteral("🛒 Cart (3)"));

        // Keys outside a field: select the line, lower it, then Escape clears search before cart.
        gui::visible(s->window, QStringLiteral("chargeButton"))->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        QCOMPARE(pos->selectedLine(), 0);
        // The cart goes from 3 back to 2. No TestClock is in use here, so the key is held for real
        // time and the check has to wait for it.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Minus);
        QTRY_COMPARE(pos->cart().units(), 2); // acts once the scanner's gap has passed
        QLineEdit* search = searchBox(*s);
        search->setFocus();
        // With text in the box, the first Escape clears only the text. A second one is needed
        // before the cart is at risk, so a habit of clearing searches with Escape does not throw
        // away a sale.
        QTest::keyClicks(search, QStringLiteral("zz"));
        QTest::keyClick(search, Qt::Key_Escape);
        QCOMPARE(search->text(), QString());
        QCOMPARE(pos->cart().units(), 2);
        // Escape with items asks first; "Keep Selling" keeps them, Escape again agrees.
        QTest::keyClick(search, Qt::Key_Escape);
        QVERIFY(gui::showing(s->window, QStringLiteral("confirmDialog")));
        QCOMPARE(pos->cart().units(), 2);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Minus); // not a key for the cart now
        // The "-" would be held for the scanner's gap before it acted, so checking at once would
        // prove nothing. This wait is longer than the gap.
        QTest::qWait(200);
        QCOMPARE(pos->cart().units(), 2);
        QCOMPARE(gui::text(s->window, QStringLiteral("confirmNo")), QStringLiteral("Keep Selling"));
        QVERIFY(gui::click(s->window, QStringLiteral("confirmNo")));
        QTRY_VERIFY(!gui::showing(s->window, QStringLiteral("confirmDialog")));
        QCOMPARE(pos->cart().units(), 2);
        QTRY_COMPARE(QApplication::focusWidget(), search); // back where the cashier was
        // The question is asked afresh: having chosen "Keep Selling" once does not make the next
        // Escape empty the cart without asking.
        QTest::keyClick(search, Qt::Key_Escape);
        QTRY_VERIFY(gui::showing(s->window, QStringLiteral("confirmDialog")));
        // Inside this dialog Escape means yes and not cancel, so two presses in a row empty the
        // cart while a single one by accident does not.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QVERIFY(pos->cart().isEmpty());
        QTRY_VERIFY(!gui::showing(s->window, QStringLiteral("confirmDialog")));
    }

    void payCashWithF2()
    {
        auto [s, pos] = openTill();
        auto* grid = gui::visible<QListView>(s->window, QStringLiteral("productGrid"));
        // Counts full resets of the product grid from before the sale, so the check at the end can
        // tell a card updated in place from a listing that was read again.
        QSignalSpy resets(grid->model(), &QAbstractItemModel::modelReset);
        pos->addToCart(pos->listing().at(2)); // Sugar 850
        QLineEdit* search = searchBox(*s);
        QTest::keyClick(search, Qt::Key_F2);
        QTRY_VERIFY(gui::showing(s->window, QStringLiteral("paymentDialog")));
        QCOMPARE(gui::text(s->window, QStringLiteral("paymentAmount")), QString()); // cash starts empty
        QTRY_COMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("paymentAmount"));
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("800"));
        // 800 does not cover 850, so the sale cannot be completed yet. Enter still does something
        // useful: it takes the 800 as a part and leaves 50 due.
        QVERIFY(!gui::visible<QAbstractButton>(s->window, QStringLiteral("paymentComplete"))->isEnabled());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return); // not enough: taken as a part
        QCOMPARE(gui::text(s->window, QStringLiteral("stillDue")), QStringLiteral("Still due: KES 50.00"));
        gui::click(s->window, QStringLiteral("removePart_1")); // the cashier changes their mind
        // Removing the only part hides the list of parts and puts the whole 850 back as due, which
        // is why 1,000 below gives 150 in change and not 950.
        QVERIFY(!gui::showing(s->window, QStringLiteral("paymentParts")));
        QVERIFY(gui::showing(s->window, QStringLiteral("paymentDialog")));
        gui::type(s->window, QStringLiteral("paymentAmount"), QStringLiteral("1000"));
        QCOMPARE(gui::text(s->window, QStringLiteral("changeAmount")), QStringLiteral("KES 150.00"));
        snapshot(&s->window, QStringLiteral("payment"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);

        QTRY_VERIFY(gui::showing(s->window, QStringLiteral("saleCompleteDialog")));
        QCOMPARE(gui::text(s->window, QStringLiteral("completedChange")), QStringLiteral("KES 150.00"));
        QVERIFY(s->toasted(QStringLiteral("Sale INV-00001 completed!")));
        QVERIFY(pos->cart().isEmpty());
        QCOMPARE(m_t->scalar(QStringLiteral("SELECT change_given FROM sales")).toDouble(), 150.0);
        // Sugar was the first product added, so its id is 1; its stock goes from 2 to 1.
        QCOMPARE(
            m_t->scalar(QStringLiteral("SELECT quantity_on_hand FROM inventory WHERE product_id = 1")).toLongLong(), 1);
        // The shift opened with 0. The drawer took 1,000 and gave back 150, so it holds 850, the
        // price of the sale and not the note handed over.
        QTRY_COMPARE(s->window.shell()->shifts().currentBalance(), 850.0);
        // The sold product's card shows its new stock; the listing itself was not read again.
        QTRY_COMPARE(pos->listing().at(2).quantity_on_hand, 1);
        // The new stock reached the card without a model reset. A reset after each sale would
        // throw away the grid's scroll position and read the listing again.
        QCOMPARE(resets.count(), 0);
        snapshot(&s->window, QStringLiteral("sale-complete"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return); // Enter closes it, as "New Sale" does
        QTRY_VERIFY(!gui::showing(s->window, QStringLiteral("saleCompleteDialog")));
        // And it is gone, not kept hidden: a day of sales would keep one per sale.
        QTRY_COMPARE(s->window.findChildren<QWidget*>(QStringLiteral("saleCompleteDialog")).size(), 0);
    }

    // M-Pesa from the keyboard: F2, Shift+Tab out of the amount, the method's number, Enter, the
    // phone number, Enter. The relay's receipt number is recorded as the payment's reference.
    // Tab and Shift+Tab go round the payment dialog's own fields; focus pushed to the till behind
    // comes back, and no key reaches the cart while the dialog is open (Space on "Clear" once
    // emptied it under the dialog).
    void focusStaysInTheOpenDialog()
    {
        auto [s, pos] = openTill();
        pos->addToCart(pos->listing().at(2));
        QLineEdit* search = searchBox(*s);
        QTest::keyClick(search, Qt::Key_F2);
        QTRY_COMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("paymentAmount"));
        QWidget* dialog = gui::visible(s->window, QStringLiteral("paymentDialog"));
        // Tab is pressed twenty times in each direction. The focus is looked up anew for each
        // press, and if it leaves the dialog the failure names the widget it went to.
        for (const auto modifier : {Qt::NoModifier, Qt::ShiftModifier})
            for (int i = 0; i < 20; ++i) {
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, modifier);
                QTRY_VERIFY2(dialog->isAncestorOf(QApplication::focusWidget()),
                             qPrintable(QApplication::focusWidget()->objectName()));
            }
        // The dialog covers the till but does not disable its widgets, so code can still give one
        // the focus. Here that is forced with the most harmful button, and the dialog has to take
        // the focus back.
        gui::visible(s->window, QStringLiteral("clearCartButton"))->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(dialog->isAncestorOf(QApplication::focusWidget()));
        // These keys go to the window itself and not to the focused field, so they test whether
        // the till behind the dialog still listens to its shortcuts.
        for (const auto key : {Qt::Key_Space, Qt::Key_Minus, Qt::Key_Delete})
            QTest::keyClick(&s->window, key);
        // Gives a "-" held back for the scanner's gap time to act before the cart is checked.
        QTest::qWait(200);
        QCOMPARE(pos->cart().units(), 1);

        // Back from the M-Pesa panel leaves the keys in the dialog, not in the search box.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_2);
        QTRY_VERIFY(gui::showing(s->window, QStringLiteral("payWithMpesa")));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTRY_COMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("mpesaPhone"));
        QVERIFY(gui::click(s->window, QStringLiteral("mpesaBack")));
        QTRY_COMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("payWithMpesa"));
        // With a button focused the letters have nowhere to go. Had the focus fallen back to the
        // till, they would have turned up in the search box.
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("milk"));
        QCOMPARE(search->text(), QString());
        QVERIFY(gui::showing(s->window, QStringLiteral("paymentDialog")));
        QCOMPARE(pos->cart().units(), 1);
    }

    void payByMpesaFromTheKeyboard()
    {
        // The script pays on the first look and ignores the count, so one round of polling is
        // enough.
        TestHttpServer relay(
            relayScript(QStringLiteral("ws_CO_1"), [](int) { return paidAnswer(QStringLiteral("QJN2T4XY8"), 850); }));
        // The address is given with a slash at its end. The check further down that the first path
        // is "/token" shows that the slash is not doubled when the path is added.
        useRelay(*m_t, relay.url() + u'/');
        auto [s, pos] = openTill();
        pos->addToCart(pos->listing().at(2)); // Sugar 850
        QTest::keyClick(searchBox(*s), Qt::Key_F2);
        QTRY_COMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("paymentAmount"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
        // The method keys are plain digits, so they work only while no text field has the focus.
        // This makes sure of that before the "2" is pressed.
        QVERIFY(!qobject_cast<QLineEdit*>(QApplication::focusWidget()));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_2); // M-Pesa
        QTRY_VERIFY(gui::showing(s->window, QStringLiteral("payWithMpesa")));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTRY_COMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("mpesaPhone"));
        QCOMPARE(gui::text(s->window, QStringLiteral("mpesaAmount")), QStringLiteral("KES 850.00"));
        // Typed with spaces and a leading 0, as a customer would say it. The relay must receive
        // 254712345678: the spaces dropped and the 0 replaced by the country code.
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("0712 345 678"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTRY_VERIFY(gui::showing(s->window, QStringLiteral("mpesaPushing")));
        // The first look at the result comes after the production interval of 3 s; the confirmed
        // payment completes the sale at once.
        QTRY_VERIFY_WITH_TIMEOUT(gui::showing(s->window, QStringLiteral("saleCompleteDialog")), 15000);
        // Type, amount and reference are joined in SQL so that one comparison covers the whole
        // row. The amount reads "850.0" because SQLite writes a real number with its decimal
        // point.
        QCOMPARE(m_t->scalar(QStringLiteral("SELECT pm.type || '|' || sp.amount || '|' || sp.reference_number FROM "
                                            "sale_payments sp JOIN payment_methods pm ON pm.id = "
                                            "sp.payment_method_id")),
                 QStringLiteral("mobile_money|850.0|QJN2T4XY8"));
        QCOMPARE(relay.requests().at(0).path, QStringLiteral("/token"));
        QCOMPARE(relay.requests()
                     .at(1)
                     .body.value(QStringLiteral("payload"))
                     .toObject()
                     .value(QStringLiteral("PhoneNumber")),
                 QJsonValue(QStringLiteral("254712345678")));
        // One payment means one prompt: a second one would ask the customer to pay twice.
        QCOMPARE(relay.count(QStringLiteral("/stkpush")), 1);

        // The next sale, M-Pesa still chosen: F2 puts the focus on its button, Enter opens the panel.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return); // closes the completed sale
        QTRY_VERIFY(!gui::showing(s->window, QStringLiteral("saleCompleteDialog")));
        pos->addToCart(pos->listing().at(0));
        // The next F2 goes to whatever has the focus, so the test first waits for the search box
        // to get it back after the completed sale is closed.
        QTRY_COMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("posSearch"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F2);
        QTRY_VERIFY(gui::showing(s->window, QStringLiteral("paymentDialog")));
        QTRY_COMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("payWithMpesa"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
        QVERIFY(gui::visible<PaymentDialog>(s->window, QStringLiteral("paymentDialog"))
                    ->isAncestorOf(QApplication::focusWidget()));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_2);
        QTRY_VERIFY(gui::showing(s->window, QStringLiteral("payWithMpesa")));
        // Choosing the method does not by itself have to leave the focus on its button, so the
        // test sets it before pressing Enter.
        gui::visible<QPushButton>(s->window, QStringLiteral("payWithMpesa"))->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTRY_COMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("mpesaPhone"));
    }

    // The cashier cancels the wait, the customer pays anyway: "Check again" finds the payment
    // and the sale is recorded once.
    void mpesaPaidAfterCancel()
    {
        // Declared before the relay, whose script holds a reference to it, so it is destroyed
        // after the server.
        bool paid = false;
        TestHttpServer relay(relayScript(QStringLiteral("ws_CO_2"), [&paid](int) {
            return paid ? paidAnswer(QStringLiteral("QKL9A1B2C3"), std::nullopt) : stillPending();
        }));
        useRelay(*m_t, relay.url());
        auto [s, pos] = openTill();
        QVERIFY(sendMilkPrompt(*s, pos));
        QTRY_VERIFY_WITH_TIMEOUT(gui::showing(s->window, QStringLiteral("mpesaPolling")), 15000);
        QVERIFY(gui::click(s->window, QStringLiteral("mpesaCancel")));
        QCOMPARE(gui::text(s->window, QStringLiteral("mpesaErrorText")),
                 QStringLiteral("Payment cancelled by cashier"));
        // Cancelling ends only the till's wait. Nothing is recorded yet, because the prompt may
        // still be open on the customer's phone.
        QCOMPARE(m_t->scalar(QStringLiteral("SELECT COUNT(*) FROM sales")).toInt(), 0);
        paid = true;
        // From now on the relay reports the payment. "Check again" asks about the same checkout
        // and does not send a new prompt.
        QVERIFY(gui::click(s->window, QStringLiteral("mpesaCheckAgain")));
        QTRY_VERIFY(gui::showing(s->window, QStringLiteral("saleCompleteDialog")));
        // Count and reference come back in one string: "1|" proves a single payment row, and the
        // receipt proves that it is the right one.
        QCOMPARE(m_t->scalar(QStringLiteral("SELECT COUNT(*) || '|' || MAX(reference_number) FROM sale_payments")),
                 QStringLiteral("1|QKL9A1B2C3"));
        QCOMPARE(m_t->scalar(QStringLiteral("SELECT COUNT(*) FROM sales")).toInt(), 1);
    }

    // Against a scripted relay: whatever the cashier does while the customer decides and however
    // the relay stumbles, a payment made gives exactly one sale and one not made gives none; the
    // audit trail tells what happened.
    void mpesaPaymentsAreNeverLostOrInvented_data()
    {
        // The three text columns are commands to the test body: `relay` spoils or delays the
        // looks, `answer` picks the final result and `cashier` says how the wait is left. Empty
        // text means nothing special happens.
        QTest::addColumn<QString>("relay");   // what the relay answers before the definite answer
        QTest::addColumn<QString>("answer");  // the definite answer
        QTest::addColumn<QString>("cashier"); // what the cashier does while waiting
        QTest::addColumn<int>("sales");
        QTest::addColumn<QStringList>("audit");
        QTest::addColumn<QString>("shown"); // the panel's error text, when it ends in one
        // The plain trail of a successful payment, shared by the rows where the dialog is not
        // closed during the wait. Rows that close it have their own list with "mpesa:in_doubt" in
        // the middle.
        const QStringList paid{QStringLiteral("mpesa:prompt_sent"), QStringLiteral("mpesa:confirmed"),
                               QStringLiteral("sale:completed")};
        QTest::newRow("paid while the dialog is open") << ""
                                                       << "paid"
                                                       << "" << 1 << paid << "";
        QTest::newRow("Escape while waiting, then paid")
            << "pending"
            << "paid" << QStringLiteral("escape") << 1
            << QStringList{QStringLiteral("mpesa:prompt_sent"), QStringLiteral("mpesa:in_doubt"),
                           QStringLiteral("mpesa:confirmed"), QStringLiteral("sale:completed")}
            << "";
        QTest::newRow("footer Cancel while waiting, then paid")
            << "pending"
            << "paid" << QStringLiteral("footer") << 1
            << QStringList{QStringLiteral("mpesa:prompt_sent"), QStringLiteral("mpesa:in_doubt"),
                           QStringLiteral("mpesa:confirmed"), QStringLiteral("sale:completed")}
            << "";
        QTest::newRow("backdrop click while waiting, then paid")
            << "pending"
            << "paid"
            << "backdrop" << 1
            << QStringList{QStringLiteral("mpesa:prompt_sent"), QStringLiteral("mpesa:in_doubt"),
                           QStringLiteral("mpesa:confirmed"), QStringLiteral("sale:completed")}
            << QStringLiteral("");
        // Locked, the till keeps asking: the payment completes its sale behind the lock screen.
        QTest::newRow("locked while waiting, then paid") << "pending"
                                                         << "paid"
                                                         << "lock" << 1 << paid << "";
        // This row and the two after it spoil only the first look. The expected trail is the plain
        // one, so a failed look is tried again and leaves no mark in the audit trail.
        QTest::newRow("HTTP 500, then paid") << "500"
                                             << "paid"
                                             << "" << 1 << paid << "";
        QTest::newRow("garbage, then paid") << "garbage"
                                            << "paid"
                                            << "" << 1 << paid << "";
        QTest::newRow("an oversized answer, then paid") << "huge"
                                                        << "paid"
                                                        << "" << 1 << paid << "";
        QTest::newRow("ResultCode as text") << ""
                                            << "paid-text"
                                            << "" << 1 << paid << "";
        QTest::newRow("cancelled by the customer")
            << ""
            << "1032" << QStringLiteral("") << 0
            << QStringList{QStringLiteral("mpesa:prompt_sent"), QStringLiteral("mpesa:failed")}
            << QStringLiteral("Request cancelled by user");
        // Milk costs 65, so 1 is too little. The money has moved, but not the sum asked for: the
        // till records no sale, keeps the receipt number in the message and leaves the decision to
        // a manager.
        QTest::newRow("less than asked")
            << ""
            << "amount:1" << QStringLiteral("") << 0
            << QStringList{QStringLiteral("mpesa:prompt_sent"), QStringLiteral("mpesa:mismatch")}
            << "M-Pesa reported KES 1.00 but KES 65.00 was asked (receipt QRX1). The payment is not recorded: a "
               "manager must decide what to do with it.";
        QTest::newRow("more than asked")
            << ""
            << "amount:100000" << QStringLiteral("") << 0
            << QStringList{QStringLiteral("mpesa:prompt_sent"), QStringLiteral("mpesa:mismatch")}
            << "M-Pesa reported KES 100,000.00 but KES 65.00 was asked (receipt QRX1). The payment is not "
               "recorded: a manager must decide what to do with it.";
        // The receipt is put on an older sale before the test begins. The trail ends at the prompt
        // because the payment cannot be confirmed for a second sale.
        QTest::newRow("a receipt already used")
            << ""
            << "used" << QStringLiteral("") << 0 << QStringList{QStringLiteral("mpesa:prompt_sent")}
            << QStringLiteral("M-Pesa receipt QRX1 is already recorded on sale OLD-1");
    }
    void mpesaPaymentsAreNeverLostOrInvented()
    {
        QFETCH(QString, relay);
        QFETCH(QString, answer);
        QFETCH(QString, cashier);
        QFETCH(int, sales);
        QFETCH(QStringList, audit);
        QFETCH(QString, shown);
        // Only the "pending" rows start unreleased. In the others the definite answer, or the
        // spoiled first one, is there from the first look.
        bool released = relay != QLatin1String("pending");
        // The script captures the test's variables by reference. They are all declared before the
        // server, and the till is created after it, so on return the window goes first, then the
        // server, then the variables.
        TestHttpServer server(relayScript(QStringLiteral("ws_CO_9"), [&](int before) {
            if (!released)
                return stillPending();
            // `before` counts the looks already made, so only the first one gets the error and the
            // second receives the definite answer.
            if (before == 0 && relay == QLatin1String("500"))
                return TestHttpServer::json({{QStringLiteral("error"), QStringLiteral("relay store unavailable")}},
                                            500);
            if (before == 0 && relay == QLatin1String("garbage"))
                return TestHttpServer::bytes("<html>Bad gateway</html>");
            // 200 × 1024 is 204,800 bytes of padding in otherwise valid JSON, so what makes this
            // answer unusable is its size and not its form.
            if (before == 0 && relay == QLatin1String("huge"))
                return TestHttpServer::bytes("{\"pad\":\"" + QByteArray(200 * 1024, 'x') + "\"}");
            if (answer == QLatin1String("1032"))
                return TestHttpServer::json(
                    {{QStringLiteral("ResultCode"), 1032},
                     {QStringLiteral("ResultDesc"), QStringLiteral("Request cancelled by user")}});
            // mid(7) drops the seven characters of "amount:", so "amount:100000" gives 100000.
            // Without that prefix the amount is 65, the price of the Milk that sendMilkPrompt
            // charges.
            const double amount = answer.startsWith(QLatin1String("amount:")) ? answer.mid(7).toDouble() : 65;
            // Only the row "paid-text" sends the success code as text; the others send the number.
            return paidAnswer(QStringLiteral("QRX1"), amount,
                              answer == QLatin1String("paid-text") ? QJsonValue(QStringLiteral("0")) : QJsonValue(0));
        }));
        useRelay(*m_t, server.url());
        if (answer == QLatin1String("used")) {
            m_t->db().execute(QStringLiteral("INSERT INTO sales (sale_number, total_amount) VALUES ('OLD-1', 65)"));
            m_t->db().execute(QStringLiteral("INSERT INTO sale_payments (sale_id, payment_method_id, amount, "
                                             "reference_number) SELECT id, (SELECT id FROM payment_methods WHERE "
                                             "type = 'mobile_money' LIMIT 1), 65, 'QRX1' FROM sales"));
        }
        // The count is taken after the older sale of the "used" row was inserted, so the
        // difference at the end covers only sales made by this test.
        const int salesBefore = m_t->scalar(QStringLiteral("SELECT COUNT(*) FROM sales")).toInt();
        // Remembers the last log entry so that the trail read at the end starts after it. COALESCE
        // gives 0 for an empty table, where MAX would give NULL.
        const qint64 auditBefore =
            m_t->scalar(QStringLiteral("SELECT COALESCE(MAX(id), 0) FROM activity_logs")).toLongLong();

        auto [s, pos] = openTill();
        PaymentDialog* dialog = sendMilkPrompt(*s, pos);
        QVERIFY(dialog);
        if (!cashier.isEmpty()) {
            // The cashier acts only once the till is waiting for the customer. Earlier, the prompt
            // might not have gone out and there would be no checkout to leave in doubt.
            QTRY_VERIFY_WITH_TIMEOUT(gui::showing(s->window, QStringLiteral("mpesaPolling")), 15000);
            if (cashier == QLatin1String("escape"))
                QTest::keyClick(dialog, Qt::Key_Escape);
            else if (cashier == QLatin1String("backdrop"))
                QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(3, 3));
            else if (cashier == QLatin1String("lock"))
                QVERIFY(gui::click(s->window, QStringLiteral("lockButton")));
            else
                QVERIFY(gui::click(s->window, QStringLiteral("paymentCancel")));
            if (cashier == QLatin1String("lock"))
                QTRY_VERIFY(gui::showing(s->window, QStringLiteral("lockScreen")));
            else
                QTRY_VERIFY(!dialog->isVisible());
            // Whatever the cashier did, the checkout must still be pending in the database. That
            // stored row is what lets a later payment find its sale.
            QCOMPARE(m_t->scalar(QStringLiteral("SELECT status FROM mpesa_checkouts")).toString(),
                     QStringLiteral("pending"));
            // Released only after the check above, so the payment cannot arrive while the test is
            // still looking for the pending state.
            released = true;
        }
        if (sales > 0) {
            QTRY_VERIFY_WITH_TIMEOUT(gui::showing(s->window, QStringLiteral("saleCompleteDialog")), 20000);
            // scalar is given the newest payment first through the descending order, so an older
            // payment in the table is not the one compared.
            QCOMPARE(m_t->scalar(QStringLiteral("SELECT reference_number FROM sale_payments ORDER BY id DESC")),
                     QVariant(QStringLiteral("QRX1")));
            QCOMPARE(m_t->scalar(QStringLiteral("SELECT status FROM mpesa_checkouts")).toString(),
                     QStringLiteral("completed"));
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(gui::showing(s->window, QStringLiteral("mpesaError")), 20000);
            QCOMPARE(gui::text(s->window, QStringLiteral("mpesaErrorText")), shown);
            QVERIFY(!pos->cart().isEmpty()); // nothing was charged
            if (answer == QLatin1String("amount:1"))
                snapshot(&s->window, QStringLiteral("mpesa-mismatch"));
        }
        // A second sale for the same payment might be recorded a moment late; running the event
        // loop a little longer gives it the chance to appear before the count.
        QTest::qWait(50);
        QCOMPARE(m_t->scalar(QStringLiteral("SELECT COUNT(*) FROM sales")).toInt() - salesBefore, sales);
        QStringList actions;
        // openTill signs in and opens a shift after the mark was taken, so the actions for these
        // are left out and the expected lists can keep to the payment.
        for (const SqlRow& r :
             m_t->db().select(QStringLiteral("SELECT action FROM activity_logs WHERE id > $1 AND action "
                                             "NOT LIKE 'auth:%' AND action NOT LIKE 'shift:%' "
                                             "ORDER BY id"),
                              {auditBefore}))
            actions << r.text(u"action");
        // filter keeps the order within the "mpesa:" entries and within the "sale:" entries, then
        // the two are joined. Actions of other kinds do not disturb the comparison, and the order
        // between the two groups is not tested.
        QCOMPARE(actions.filter(QStringLiteral("mpesa:")) + actions.filter(QStringLiteral("sale:")), audit);
    }

    // An amount other than the one asked waits for a manager: a cashier may not decide; accepted,
    // a lower amount is the M-Pesa part and the rest is cash, a higher one pays the sale (the
    // surplus goes back by M-Pesa, not from the drawer); declined, nothing is sold.
    void mpesaMismatchDecidedByAManager_data()
    {
        QTest::addColumn<double>("reported");
        QTest::addColumn<bool>("accept");
        QTest::addColumn<QString>("payments"); // the sale's payments, or empty for no sale
        QTest::addColumn<QString>("decision"); // what the list and the audit trail say
        // 50 of 65 is recorded under M-Pesa and 65 − 50 = 15 under cash, so the two payments add
        // up to the sale.
        QTest::newRow("less, accepted") << 50.0 << true << "mobile_money 50.0 QRX1, cash 15.0"
                                        << "Olive Owner accepted KES 50.00 received for KES 65.00 asked (receipt "
                                           "QRX1); the rest, KES 15.00, is taken in cash";
        // Of the 100 received only 65 is recorded as payment. The other 35 appears in the
        // decision's text but neither as a payment nor as change.
        QTest::newRow("more, accepted") << 100.0 << true << "mobile_money 65.0 QRX1"
                                        << "Olive Owner accepted KES 100.00 received for KES 65.00 asked (receipt "
                                           "QRX1); KES 35.00 paid beyond the sale goes back to the customer by M-Pesa";
        QTest::newRow("declined") << 50.0 << false << ""
                                  << "Olive Owner declined KES 50.00 received for KES 65.00 asked (receipt QRX1): "
                                     "return it to the customer";
    }
    void mpesaMismatchDecidedByAManager()
    {
        QFETCH(double, reported);
        QFETCH(bool, accept);
        QFETCH(QString, payments);
        QFETCH(QString, decision);
        TestHttpServer server(relayScript(QStringLiteral("ws_CO_M"),
                                          [reported](int) { return paidAnswer(QStringLiteral("QRX1"), reported); }));
        useRelay(*m_t, server.url());
        // The cashier is needed only for the refused attempt through the service; the till itself
        // is used by the owner, who may decide.
        const qint64 cashier =
            addUser(*m_t, {QStringLiteral("cashier"), QStringLiteral("Cara Cashier"), QStringLiteral("cashier")});
        auto [s, pos] = openTill();
        PaymentDialog* dialog = sendMilkPrompt(*s, pos);
        QVERIFY(dialog);
        QTRY_VERIFY_WITH_TIMEOUT(gui::showing(s->window, QStringLiteral("mpesaError")), 20000);
        QTest::keyClick(dialog, Qt::Key_Escape);
        QTRY_VERIFY(!dialog->isVisible());

        // The call goes straight to the service, so the refusal is proved there and not only by a
        // hidden button. If decide() returns normally, QFAIL ends the test; the kind is checked so
        // that another error does not pass as a refusal.
        try {
            m_t->app().mpesa().decide(cashier, QStringLiteral("ws_CO_M"), true);
            QFAIL("a cashier decided");
        } catch (const Error& e) {
            QCOMPARE(e.kind(), ErrorKind::Permission);
        }
        QVERIFY(gui::click(s->window, QStringLiteral("pendingMpesaButton")));
        QTRY_VERIFY(gui::showing(s->window, QStringLiteral("pendingMpesaDialog")));
        snapshot(&s->window, QStringLiteral("pending-mpesa-mismatch"));
        // The suffix is the position in the list, counted from 0. Only one payment is waiting, so
        // its buttons end in 0.
        QVERIFY(gui::click(s->window, accept ? QStringLiteral("pendingAccept_0") : QStringLiteral("pendingDecline_0")));
        QCOMPARE(gui::text(s->window, QStringLiteral("pendingMpesaNote")), decision);
        QCOMPARE(m_t->scalar(QStringLiteral("SELECT description FROM activity_logs WHERE action = 'mpesa:decided'")),
                 QVariant(decision));
        if (accept) {
            // Accepting does not sell anything by itself. The sale is completed in a second step,
            // which takes the cart still on the till.
            QVERIFY(gui::click(s->window, QStringLiteral("pendingComplete_0"))); // the cart is still on the till
            QTRY_VERIFY(gui::showing(s->window, QStringLiteral("saleCompleteDialog")));
            QVERIFY(pos->cart().isEmpty());
        } else {
            // A declined payment offers no way to complete a sale with it, and the cart stays as
            // it was so that the customer can pay some other way.
            QVERIFY(!gui::showing(s->window, QStringLiteral("pendingComplete_0")));
            QCOMPARE(pos->cart().units(), 1);
        }
        QStringList recorded;
        // In SQLite a text joined with NULL is NULL as a whole. COALESCE therefore wraps the space
        // together with the reference, and a cash part without one reads "cash 15.0" and not
        // nothing.
        for (const SqlRow& r :
             m_t->db().select(QStringLiteral("SELECT pm.type || ' ' || sp.amount || COALESCE(' ' || "
                                             "sp.reference_number, '') AS p FROM sale_payments sp JOIN "
                                             "payment_methods pm ON pm.id = sp.payment_method_id ORDER BY sp.id")))
            recorded << r.text(u"p");
        // For the declined payment the list is empty, and joining it gives the empty text of that
        // row.
        QCOMPARE(recorded.join(QStringLiteral(", ")), payments);
        QCOMPARE(m_t->scalar(QStringLiteral("SELECT COUNT(*) FROM sales")).toInt(), payments.isEmpty() ? 0 : 1);
    }

    // Signing out while the customer decides and the program closed: after a restart the prompt
    // waits under Pending M-Pesa; checked again once paid, it completes its sale, once.
    void mpesaKeptAcrossSignOutAndRestart()
    {
        bool released = false;
        TestHttpServer server(relayScript(QStringLiteral("ws_CO_R"), [&released](int) {
            return released ? paidAnswer(QStringLiteral("QRS1"), 65) : stillPending();
        }));
        useRelay(*m_t, server.url());
        {
            // The inner braces destroy the window and the signed-in session while m_t lives on, so
            // the database is all that survives, as when the program is closed.
            auto [s, pos] = openTill();
            QVERIFY(sendMilkPrompt(*s, pos));
            QTRY_VERIFY_WITH_TIMEOUT(gui::showing(s->window, QStringLiteral("mpesaPolling")), 15000);
            QVERIFY(gui::click(s->window, QStringLiteral("logoutButton")));
            QTRY_VERIFY(gui::showing(s->window, QStringLiteral("signInPage")));
        } // the program closes
        QCOMPARE(m_t->scalar(QStringLiteral("SELECT status FROM mpesa_checkouts")).toString(),
                 QStringLiteral("pending"));

        // openTill is not used again, because the shift opened before the restart is still open
        // and the new session should find it.
        SignedIn again(*m_t, QStringLiteral("owner"));
        QTRY_VERIFY(gui::showing(again.window, QStringLiteral("pendingMpesaButton")));
        QCOMPARE(gui::text(again.window, QStringLiteral("pendingMpesaButton")), QStringLiteral("📱 Pending M-Pesa (1)"));
        QVERIFY(gui::click(again.window, QStringLiteral("pendingMpesaButton")));
        QTRY_VERIFY(gui::showing(again.window, QStringLiteral("pendingMpesaDialog")));
        snapshot(&again.window, QStringLiteral("pending-mpesa"));
        // The release comes only after the dialog is open, so it is this check that finds the
        // payment and not some earlier look.
        released = true;
        QVERIFY(gui::click(again.window, QStringLiteral("pendingCheck_0")));
        QTRY_COMPARE_WITH_TIMEOUT(m_t->scalar(QStringLiteral("SELECT COUNT(*) FROM sales")).toInt(), 1, 20000);
        // Receipt and amount are read from the stored payment, which shows that the sale was
        // rebuilt from the saved checkout after the cart's window had gone.
        QCOMPARE(m_t->scalar(QStringLiteral("SELECT reference_number || '|' || amount FROM sale_payments")).toString(),
                 QStringLiteral("QRS1|65.0"));
        QCOMPARE(m_t->scalar(QStringLiteral("SELECT status FROM mpesa_checkouts")).toString(),
                 QStringLiteral("completed"));
        QVERIFY(gui::click(again.window, QStringLiteral("pendingMpesaClose")));
        // The button stands for waiting payments, so it has to disappear when the last one is
        // completed.
        QTRY_VERIFY(!gui::showing(again.window, QStringLiteral("pendingMpesaButton")));
    }

    // A catalogue of thousands loads a page at a time as the grid scrolls; at the end every
    // product has been shown once, in name order.
    void gridScrollsThroughTheWholeCatalogue()
    {
        QList<CatalogStore::BatchItem> items;
        for (int i = 0; i < 3000; ++i) {
            NewProduct p;
            // The number is padded to four digits so that order by name equals order by number:
            // without the zeros "Bulk 10" would sort before "Bulk 2".
            p.name = QStringLiteral("Bulk %1").arg(i, 4, 10, QLatin1Char('0'));
            p.sku = QStringLiteral("BULK-%1").arg(i);
            p.selling_price = 10;
            // Without stock to track, the 3,000 products need no quantities, and the test stays
            // about the listing alone.
            p.track_inventory = false;
            items.append({p, {}});
        }
        m_t->app().catalogStore().addProductBatch(items);
        auto [s, pos] = openTill();
        auto* grid = gui::visible<QListView>(s->window, QStringLiteral("productGrid"));
        // 3,000 new products and the three from init() make 3,003.
        QVERIFY(pos->listing().size() < 3003); // not the whole catalogue at once
        // Scrolling to the end asks for the next page, and qWait runs the event loop so that it
        // can arrive. The guard ends the loop after 200 rounds if the pages stop coming, and the
        // comparison below then reports what is missing.
        for (int guard = 0; guard < 200 && pos->listing().size() < 3003; ++guard) {
            grid->scrollToBottom();
            QTest::qWait(20);
        }
        QList<qint64> shown, expected;
        for (const Product& p : pos->listing())
            shown.append(p.id);
        for (const Product& p : m_t->app().db().catalog().getProducts())
            expected.append(p.id);
        // Comparing the two lists of ids in order catches a missing product, one shown twice and a
        // wrong order in a single check.
        QCOMPARE(shown, expected);
    }

    void printFailureKeepsTheSale()
    {
        // A thermal printer is chosen but not named, so printing fails in a known way without any
        // hardware. Set before the till opens.
        setSettings(*m_t, {{QStringLiteral("printer_type"), QStringLiteral("thermal")},
                           {QStringLiteral("printer_name"), QString()}});
        auto [s, pos] = openTill();
        pos->addToCart(pos->listing().at(0));
        pos->openPayment();
        QTRY_VERIFY(pos->paymentDialog()->isVisible());
        pos->paymentDialog()->selectMethod(2); // card: the amount is filled in
        pos->paymentDialog()->complete();
        QTRY_VERIFY(s->toasted(QStringLiteral("Print failed: No thermal printer configured.")));
        // The sale is stored although the receipt was not printed: a printer problem must not undo
        // a payment already taken.
        QCOMPARE(m_t->scalar(QStringLiteral("SELECT COUNT(*) FROM sales")).toLongLong(), 1);
    }

    void shiftReportDialog()
    {
        auto [s, pos] = openTill();
        pos->addToCart(pos->listing().at(0));
        pos->openPayment();
        QTRY_VERIFY(pos->paymentDialog()->isVisible());
        // Paying by card keeps the sale out of the cash drawer, so the drawer's tab below counts
        // one event only, the opening of the shift.
        pos->paymentDialog()->selectMethod(2);
        pos->paymentDialog()->complete();
        QTRY_VERIFY(gui::showing(s->window, QStringLiteral("saleCompleteDialog")));
        gui::click(s->window, QStringLiteral("newSaleButton"));
        s->window.shell()->navigate(QStringLiteral("/shifts"));
        gui::click(s->window, QStringLiteral("activeReportButton"));
        QTRY_VERIFY(gui::showing(s->window, QStringLiteral("reportTab_1")));
        QCOMPARE(gui::text(s->window, QStringLiteral("reportTab_1")), QStringLiteral("Sales (1)"));
        QCOMPARE(gui::text(s->window, QStringLiteral("reportTab_2")), QStringLiteral("Cash Drawer (1)"));
        QCOMPARE(gui::text(s->window, QStringLiteral("totalRevenue")), QStringLiteral("KES 65.00"));
        // With no cost recorded, the whole 65 counts as profit, which makes the margin 100 %.
        QCOMPARE(gui::text(s->window, QStringLiteral("marginLine")), QStringLiteral("100.0% margin")); // no cost price
        QCOMPARE(gui::text(s->window, QStringLiteral("methodAmount")), QStringLiteral("KES 65.00"));
        gui::click(s->window, QStringLiteral("reportTab_2"));
        QCOMPARE(gui::text(s->window, QStringLiteral("eventLabel")),
                 QStringLiteral("Shift Opened — Shift opened with float of 0.00"));
        snapshot(&s->window, QStringLiteral("shift-report"));
        gui::visible<ModalDialog>(s->window, QStringLiteral("shiftReportDialog"))->close();
        gui::click(s->window, QStringLiteral("activeReportButton"));
        // The event line belongs to the second tab. Seeing it without clicking the tab shows that
        // the choice outlives closing the dialog.
        QTRY_VERIFY(gui::showing(s->window, QStringLiteral("eventLabel"))); // opens on the tab last chosen
    }

    // 500 in cash, the rest by a Lipa na M-Pesa code, all from the keyboard; quick cash fills
    // the amount; the receipt and the books show each part.
    void splitPaymentByKeyboard()
    {
        // The till number has to be set before the payment dialog is used, because the hint
        // checked further down shows it to the cashier.
        fixtures::setSettings(*m_t, {{QStringLiteral("mpesa_till_number"), QStringLiteral("522533")}});
        auto [s, pos] = openTill();
        pos->addToCart(pos->listing().at(2)); // Sugar 850
        QTest::keyClick(searchBox(*s), Qt::Key_F2);
        QTRY_COMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("paymentAmount"));
        // Quick cash for 850: exact, then the next sums of notes above it.
        QVERIFY(gui::showing(s->window, QStringLiteral("quickCash_900")));
        QVERIFY(gui::showing(s->window, QStringLiteral("quickCash_1000")));
        gui::click(s->window, QStringLiteral("quickCash_1000"));
        QCOMPARE(gui::text(s->window, QStringLiteral("changeAmount")), QStringLiteral("KES 150.00"));
        // Clearing the field undoes the quick cash, so the 500 typed next is not added to the
        // digits already there.
        gui::type(s->window, QStringLiteral("paymentAmount"), QString());

        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("500"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(gui::text(s->window, QStringLiteral("stillDue")), QStringLiteral("Still due: KES 350.00"));
        // Alt is needed because the amount field has the focus, where a plain 5 would be typed.
        // The remaining 850 − 500 = 350 is then filled in as the amount.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_5, Qt::AltModifier); // Lipa na M-Pesa
        QTRY_COMPARE(gui::text(s->window, QStringLiteral("paymentAmount")), QStringLiteral("350.00"));
        QVERIFY(gui::text(s->window, QStringLiteral("tillHint")).contains(u"Till No. 522533"));
        QLineEdit* code = gui::visible<QLineEdit>(s->window, QStringLiteral("paymentReference"));
        code->setFocus();
        // Nine characters where ten are needed. The field turns small letters into capitals as
        // they are typed, and the sale stays blocked until the tenth.
        QTest::keyClicks(code, QStringLiteral("qjn2t4xy8")); // one short, in small letters
        QCOMPARE(code->text(), QStringLiteral("QJN2T4XY8"));
        QVERIFY(!gui::visible<QAbstractButton>(s->window, QStringLiteral("paymentComplete"))->isEnabled());
        QTest::keyClick(code, Qt::Key_Return); // nothing to take yet
        QVERIFY(gui::showing(s->window, QStringLiteral("paymentDialog")));
        QTest::keyClicks(code, QStringLiteral("a"));
        // A business customer's PIN for the invoice: a short one holds the sale back and says why.
        QVERIFY(!gui::showing(s->window, QStringLiteral("customerTaxPin")));
        QVERIFY(gui::click(s->window, QStringLiteral("addTaxPin")));
        QLineEdit* pin = gui::visible<QLineEdit>(s->window, QStringLiteral("customerTaxPin"));
        QVERIFY(pin && pin->hasFocus());
        // The space is dropped and the letter made a capital. What remains has ten characters and
        // lacks the letter at the end, so the PIN is incomplete and the sale is held back even
        // though the payment itself is ready.
        QTest::keyClicks(pin, QStringLiteral("p051 234567"));
        QCOMPARE(pin->text(), QStringLiteral("P051234567"));
        QVERIFY(!gui::visible<QAbstractButton>(s->window, QStringLiteral("paymentComplete"))->isEnabled());
        QCOMPARE(gui::text(s->window, QStringLiteral("paymentAmountProblem")),
                 QStringLiteral("A tax PIN is a letter, 9 digits and a letter (e.g. P051234567X)"));
        QTest::keyClicks(pin, QStringLiteral("x"));
        QVERIFY(gui::visible<QAbstractButton>(s->window, QStringLiteral("paymentComplete"))->isEnabled());
        snapshot(&s->window, QStringLiteral("payment-split"));
        // Enter in the code field now completes the sale, because the code and the PIN are both
        // whole.
        QTest::keyClick(code, Qt::Key_Return);

        QTRY_VERIFY(gui::showing(s->window, QStringLiteral("saleCompleteDialog")));
        // All the parts come back in one string. COALESCE gives the cash part an empty reference;
        // without it the join would be NULL, and group_concat would leave that part out.
        QCOMPARE(m_t->scalar(QStringLiteral("SELECT group_concat(pm.type || ':' || sp.amount || ':' || "
                                            "COALESCE(sp.reference_number, ''), ' ') FROM sale_payments sp JOIN "
                                            "payment_methods pm ON pm.id = sp.payment_method_id"))
                     .toString(),
                 QStringLiteral("cash:500.0: mpesa:350.0:QJN2T4XY8A"));
        QCOMPARE(m_t->scalar(QStringLiteral("SELECT change_given FROM sales")).toDouble(), 0.0);
        QCOMPARE(m_t->scalar(QStringLiteral("SELECT customer_tax_pin FROM sales")).toString(),
                 QStringLiteral("P051234567X"));
        // The same code cannot pay a second sale: the dialog says which sale has it.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        pos->addToCart(pos->listing().at(0)); // Milk 65
        pos->openPayment();
        PaymentDialog* dialog = pos->paymentDialog();
        QTRY_VERIFY(dialog->isVisible());
        QVERIFY(!gui::showing(s->window, QStringLiteral("customerTaxPin"))); // that sale's, not this one's
        QVERIFY(gui::showing(s->window, QStringLiteral("addTaxPin")));
        // Methods are counted from 0 in code and from 1 on the keyboard, so 4 here is the method
        // that Alt+5 chose above.
        dialog->selectMethod(4);
        gui::type(s->window, QStringLiteral("paymentReference"), QStringLiteral("QJN2T4XY8A"));
        dialog->complete();
        QTRY_VERIFY(
            s->toasted(QStringLiteral("Sale failed: M-Pesa code QJN2T4XY8A was already used on sale INV-00001")));
        // The refused sale leaves the dialog open with what was typed, so the cashier can correct
        // the code without starting again.
        QVERIFY(dialog->isVisible());
    }

    void methodKeysAndCardPayment()
    {
        auto [s, pos] = openTill();
        pos->addToCart(pos->listing().at(0)); // Milk 65
        pos->openPayment();
        PaymentDialog* dialog = pos->paymentDialog();
        QTRY_VERIFY(dialog->isVisible());
        // The dialog itself takes the focus so that the digits are read as method keys and not
        // typed into the amount.
        dialog->setFocus(); // outside the fields
        // Key 3 chooses the third method, which has index 2; its amount is filled in with the
        // whole 65, unlike cash, which starts empty.
        QTest::keyClick(dialog, Qt::Key_3);
        QCOMPARE(dialog->selectedMethod(), 2); // Card
        QCOMPARE(gui::text(s->window, QStringLiteral("paymentAmount")), QStringLiteral("65.00"));
        dialog->setFocus();
        // A digit beyond the last method changes nothing, so the choice stays on card.
        QTest::keyClick(dialog, Qt::Key_6); // no sixth method
        QCOMPARE(dialog->selectedMethod(), 2);
        QTest::keyClick(dialog, Qt::Key_4); // Bank Transfer: a reference is offered
        QVERIFY(gui::showing(s->window, QStringLiteral("paymentReference")));
        QTest::keyClick(dialog, Qt::Key_2); // M-Pesa: Enter opens its panel; unset, it says so and asks nothing
        QVERIFY(gui::visible<QAbstractButton>(s->window, QStringLiteral("payWithMpesa"))->isEnabled());
        dialog->setFocus();
        QTest::keyClick(dialog, Qt::Key_Return);
        QTRY_COMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("mpesaPhone"));
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("0712 345 678"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        // useRelay was not called, so there is nowhere to send the prompt. The button stays
        // enabled so that the cashier is told why, and the failure leads back to the choice of
        // methods.
        QCOMPARE(gui::text(s->window, QStringLiteral("mpesaErrorText")), mpesa::kNotConfigured);
        QVERIFY(gui::click(s->window, QStringLiteral("mpesaErrorBack")));
        QVERIFY(gui::showing(s->window, QStringLiteral("payWithMpesa")));
        dialog->setFocus();
        QTest::keyClick(dialog, Qt::Key_3);
        dialog->setFocus();
        // Enter on the dialog completes the sale because the card amount already covers the total.
        QTest::keyClick(dialog, Qt::Key_Return);
        QTRY_VERIFY(gui::showing(s->window, QStringLiteral("saleCompleteDialog")));
        QCOMPARE(m_t->scalar(QStringLiteral("SELECT card_sales FROM shifts")).toDouble(), 65.0);
    }

    void parkAndResume()
    {
        auto [s, pos] = openTill();
        QLineEdit* search = searchBox(*s);
        // Parking an empty cart is refused with a message and uses up no number: the sale parked
        // next is PARK-001.
        QTest::keyClick(search, Qt::Key_F3);
        QVERIFY(s->toasted(QStringLiteral("Cart is empty")));
        pos->addToCart(pos->listing().at(0));
        pos->addToCart(pos->listing().at(1));
        QTest::keyClick(search, Qt::Key_F3);
        QVERIFY(s->toasted(QStringLiteral("Sale parked as PARK-001")));
        QVERIFY(pos->cart().isEmpty());
        QCOMPARE(gui::text(s->window, QStringLiteral("parkedButton")), QStringLiteral("⏸ Parked (1) [F4]"));
        QTest::keyClick(search, Qt::Key_F4);
        QTRY_VERIFY(gui::showing(s->window, QStringLiteral("parkedDialog")));
        QCOMPARE(gui::text(s->window, QStringLiteral("parkedSummary_PARK-001")),
                 QStringLiteral("Walk-in Customer · 2 items"));
        snapshot(&s->window, QStringLiteral("parked"));
        gui::click(s->window, QStringLiteral("resume_PARK-001"));
        QVERIFY(s->toasted(QStringLiteral("Resumed PARK-001")));
        QCOMPARE(pos->cart().lines().size(), 2);
        // Resuming moves the sale: it is back in the cart and its stored row is gone, so it cannot
        // be resumed a second time.
        QCOMPARE(m_t->scalar(QStringLiteral("SELECT COUNT(*) FROM parked_sales")).toLongLong(), 0);

        // A stored cart that is not JSON is listed with 0 items and breaks nothing.
        m_t->db().execute(QStringLiteral("INSERT INTO parked_sales (park_number, customer_name, items_json) "
                                         "VALUES ('PARK-007', 'Walk-in', '{broken')"));
        QTRY_COMPARE(QApplication::focusWidget(), searchBox(*s)); // focus returns to the search box
        QTest::keyClick(searchBox(*s), Qt::Key_F4);
        QTRY_VERIFY(gui::showing(s->window, QStringLiteral("parkedDialog")));
        QCOMPARE(gui::text(s->window, QStringLiteral("parkedSummary_PARK-007")), QStringLiteral("Walk-in · 0 items"));
        // A broken entry can still be discarded, so it does not stay in the list for good.
        gui::click(s->window, QStringLiteral("discard_PARK-007"));
        QVERIFY(s->toasted(QStringLiteral("Discarded PARK-007")));
    }

    void keysOnTheLockScreenLeaveTheSaleAlone()
    {
        auto [s, pos] = openTill();
        pos->addToCart(pos->listing().at(2)); // Sugar
        s->window.lock();
        QTRY_VERIFY(gui::showing(s->window, QStringLiteral("lockScreen")));
        gui::click(s->window, QStringLiteral("usePasswordButton"));
        auto* field = gui::visible<QLineEdit>(s->window, QStringLiteral("lockPasswordField"));
        field->setFocus();
        // On the till this key would offer to empty the cart. Under the lock the single unit must
        // remain.
        QTest::keyClick(field, Qt::Key_Escape);
        QCOMPARE(pos->cart().units(), 1);
        QTest::keyClick(field, Qt::Key_F3);
        TestClock clock;
        // At this speed the burst would count as a scan on the till. The barcode is Milk's, so a
        // second line in the cart would show that it got through the lock.
        clock.setStepPerRead(5);
        QTest::keyClicks(field, QStringLiteral("6002"));
        QTest::keyClick(field, Qt::Key_Return); // a fast burst: still no scan under the lock
        QCOMPARE(pos->cart().lines().size(), 1);
        QCOMPARE(pos->cart().lines().first().product.name, QStringLiteral("Sugar 1kg"));
        // F3 under the lock must not park the sale either, so no row may have been written.
        QCOMPARE(m_t->scalar(QStringLiteral("SELECT COUNT(*) FROM parked_sales")).toLongLong(), 0);
    }

    void discountRules()
    {
        auto [s, pos] = openTill();
        pos->addToCart(pos->listing().at(0)); // 65
        // 70 is more than the 65 in the cart. The discount is refused and charging is blocked, so
        // the total cannot go below zero.
        gui::type(s->window, QStringLiteral("discountField"), QStringLiteral("70"));
        QVERIFY(gui::showing(s->window, QStringLiteral("discountError")));
        QVERIFY(!gui::visible<QAbstractButton>(s->window, QStringLiteral("chargeButton"))->isEnabled());
        // Text that is not a number gives no discount at all; whatever was typed before does not
        // stay in force.
        gui::type(s->window, QStringLiteral("discountField"), QStringLiteral("abc"));
        QCOMPARE(pos->totals().discount, 0.0);
        gui::type(s->window, QStringLiteral("discountField"), QStringLiteral("5"));
        // 65 − 5 = 60, and the charge button repeats the total the cashier is about to take.
        QCOMPARE(pos->totals().total, 60.0);
        QCOMPARE(gui::text(s->window, QStringLiteral("chargeButton")), QStringLiteral("Charge KES 60.00  [F2]"));
    }

    // Amounts typed as cashiers type them: exact cash at the cents shown, grouping, refusals next
    // to the field, a phone number in the cash field asked about before it becomes change.
    void typedAmountsAtTheTill()
    {
        // The tax is added on top of the price, which gives totals with fractions of a cent. The
        // settings are written before the till opens.
        setSettings(*m_t, {{QStringLiteral("tax_enabled"), QStringLiteral("1")},
                           {QStringLiteral("tax_rate"), QStringLiteral("16")},
                           {QStringLiteral("prices_include_tax"), QStringLiteral("0")}});
        addProduct(*m_t, QStringLiteral("Gum"), QStringLiteral("6004"), 7, 10);
        auto [s, pos] = openTill();
        auto completeEnabled = [&s = s] {
            return gui::visible<QAbstractButton>(s->window, QStringLiteral("paymentComplete"))->isEnabled();
        };
        // Gum changes the positions in the listing, so products are found by name here. The helper
        // leaves the payment dialog open with cash chosen, ready for an amount.
        auto charge = [&, pos = pos](const QString& name) {
            for (const Product& p : pos->listing())
                if (p.name == name)
                    pos->addToCart(p);
            pos->openPayment();
            QTRY_VERIFY(pos->paymentDialog()->isVisible());
            pos->paymentDialog()->selectMethod(0); // cash
        };

        charge(QStringLiteral("Gum")); // 7 + 16 % = 8.120000000000001
        // The typed 8.12 is a hair less than the computed total. Comparing the raw numbers would
        // call it too little, so the amounts have to be compared at the cents that are shown.
        gui::type(s->window, QStringLiteral("paymentAmount"), QStringLiteral("8.12"));
        QCOMPARE(gui::text(s->window, QStringLiteral("changeAmount")), QStringLiteral("KES 0.00"));
        QVERIFY(completeEnabled());
        pos->paymentDialog()->complete();
        QTRY_VERIFY(gui::showing(s->window, QStringLiteral("saleCompleteDialog")));
        QCOMPARE(m_t->scalar(QStringLiteral("SELECT change_given FROM sales")).toDouble(), 0.0);
        gui::click(s->window, QStringLiteral("newSaleButton"));

        // 850 + 16 % = 986.
        charge(QStringLiteral("Sugar 1kg")); // 986
        // "1e9" is a number to many parsers. Here it is refused, since a cashier who types it has
        // made a slip.
        gui::type(s->window, QStringLiteral("paymentAmount"), QStringLiteral("1e9"));
        QCOMPARE(gui::text(s->window, QStringLiteral("paymentAmountProblem")),
                 QStringLiteral("Enter a number such as 1,000 or 8.12"));
        QVERIFY(!completeEnabled());
        // Read as an amount, the phone number is 712,345,678 and the change would be over 712
        // million. The first attempt to complete only asks about it, so the number of sales stays
        // at 1.
        gui::type(s->window, QStringLiteral("paymentAmount"), QStringLiteral("0712345678"));
        pos->paymentDialog()->complete();
        QVERIFY(
            gui::text(s->window, QStringLiteral("paymentAmountProblem")).startsWith(QStringLiteral("Change of KES")));
        QCOMPARE(m_t->scalar(QStringLiteral("SELECT COUNT(*) FROM sales")).toLongLong(), 1); // asked, not sold
        gui::type(s->window, QStringLiteral("paymentAmount"), QStringLiteral("1,000"));
        QCOMPARE(gui::text(s->window, QStringLiteral("changeAmount")), QStringLiteral("KES 14.00"));
        pos->paymentDialog()->complete();
        QTRY_VERIFY(gui::showing(s->window, QStringLiteral("saleCompleteDialog")));
        // The largest amount paid picks out this sale, because the Gum before it was paid with
        // 8.12. The comma in "1,000" was read as grouping, not as a decimal point.
        QCOMPARE(m_t->scalar(QStringLiteral("SELECT MAX(amount_paid) FROM sales")).toDouble(), 1000.0);
        gui::click(s->window, QStringLiteral("newSaleButton"));

        // A card sale, then another of the same total: the amount is filled in both times.
        for (int i = 0; i < 2; ++i) {
            charge(QStringLiteral("Gum"));
            pos->paymentDialog()->selectMethod(2);
            QCOMPARE(gui::text(s->window, QStringLiteral("paymentAmount")), QStringLiteral("8.12"));
            // Hiding the dialog and opening it for the same total must fill the amount in again. A
            // refill that happened only when the total changed would leave the field empty here.
            pos->paymentDialog()->hide();
            pos->paymentDialog()->openFor(pos->totals().total);
            QCOMPARE(gui::text(s->window, QStringLiteral("paymentAmount")), QStringLiteral("8.12"));
            pos->paymentDialog()->complete();
            QTRY_VERIFY(gui::showing(s->window, QStringLiteral("saleCompleteDialog")));
            gui::click(s->window, QStringLiteral("newSaleButton"));
        }

        pos->addToCart(pos->listing().at(0));
        // The number at the front must not be used alone: reading "12abc" as 12 would give a
        // discount that nobody asked for.
        gui::type(s->window, QStringLiteral("discountField"), QStringLiteral("12abc"));
        QCOMPARE(gui::text(s->window, QStringLiteral("discountError")),
                 QStringLiteral("Enter a number such as 1,000 or 8.12"));
        QVERIFY(!gui::visible<QAbstractButton>(s->window, QStringLiteral("chargeButton"))->isEnabled());
    }

private:
    // `s` owns the window and `pos` points at a screen inside it, so `pos` is valid only while `s`
    // lives and only while that screen exists. It is null if the till did not appear.
    struct Till
    {
        std::unique_ptr<SignedIn> s;
        PosScreen* pos;
    };
    Till openTill()
    {
        // The shift has to be open before sign-in finishes, because without one the till shows a
        // notice and no products. It starts with 0, so the drawer's balance in a test comes from
        // its sales alone.
        m_t->app().shiftService().openShift(m_owner, 0);
        auto s = std::make_unique<SignedIn>(*m_t, QStringLiteral("owner"));
        // QApplication::focusWidget() is null while none of the program's windows is active, and
        // most keyboard tests send their keys to it. The results of the waits here are not
        // checked; a till that is not ready shows up in the test's own checks.
        s->window.activateWindow();
        (void)QTest::qWaitForWindowActive(&s->window);
        auto* pos = gui::visible<PosScreen>(s->window, QStringLiteral("screen_pos"));
        if (pos)
            (void)QTest::qWaitFor([pos] { return !pos->isLoading() && !pos->listing().isEmpty(); }, 5000);
        (void)QTest::qWaitFor(
            [] {
                // focusWidget() can be null while the window is being activated, so it is tested
                // before its name is read. Waiting for the search box means that a test's first
                // key does not arrive ahead of the focus.
                return QApplication::focusWidget() &&
                       QApplication::focusWidget()->objectName() == QLatin1String("posSearch");
            },
            2000);
        return Till{std::move(s), pos};
    }
    // Looked up anew on each call and not stored, so the pointer is not kept after a logout has
    // replaced the screens.
    QLineEdit* searchBox(SignedIn& s) { return gui::visible<QLineEdit>(s.window, QStringLiteral("posSearch")); }
    // Milk 65 into the cart, F2, M-Pesa, the customer's phone, Send: the prompt goes out.
    PaymentDialog* sendMilkPrompt(SignedIn& s, PosScreen* pos)
    {
        pos->addToCart(pos->listing().at(0));
        QTest::keyClick(searchBox(s), Qt::Key_F2);
        // The F2 key may need the event loop before the dialog shows. A null return tells the
        // caller that no prompt was sent, so the tests check the result before they go on.
        auto* dialog = gui::visible<PaymentDialog>(s.window, QStringLiteral("paymentDialog"));
        if (!dialog || !QTest::qWaitFor([dialog] { return dialog->isVisible(); }))
            return nullptr;
        // Method 1 is M-Pesa, the one the "2" key chooses.
        dialog->selectMethod(1);
        gui::click(s.window, QStringLiteral("payWithMpesa"));
        gui::type(s.window, QStringLiteral("mpesaPhone"), QStringLiteral("0712345678"));
        gui::click(s.window, QStringLiteral("mpesaSend"));
        // Returns as soon as Send is clicked, without waiting for the relay. Callers wait for the
        // panel's next state themselves, because what follows depends on their script.
        return dialog;
    }

    // Holds the database and the services for one test. The window made by SignedIn refers to it,
    // so it must be reset only after that window is gone.
    std::unique_ptr<TempHost> m_t;
    qint64 m_owner = 0;
};

// QTEST_MAIN creates the QApplication that the widgets need and runs the private slots as tests.
// The .moc file is included because the Q_OBJECT class is declared in this source file and not in
// a header.
QTEST_MAIN(TestPosGui)
#include "tst_pos_gui.moc"
