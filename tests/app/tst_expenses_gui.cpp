// The Expenses screen as a manager and a cashier use it: a cash expense typed the way people
// type money leaves the open drawer, the period card ignores the category filter, slips keep
// Save disabled, and a cashier who may only look sees no buttons.
#include "support/fixtures.h"
#include "support/signed_in.h"

#include "app/expenses/expense_service.h"
#include "app/ui/expenses/expenses_screen.h"
#include "app/ui/shell/app_shell.h"
#include "app/ui/widgets/modal_dialog.h"

#include <QComboBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>

using namespace kovira;
using namespace fixtures;

// Drives the real main window through the widgets a user touches and checks both what the screen
// shows and what reached the database. Each test signs a user in through SignedIn, goes to the
// Expenses screen with open(), then clicks and types by object name. Loading is waited for with
// QTRY checks or the screen's listShown signal, so a spy has to exist before the action it counts.
// The tests share only the host and the owner's id, and init() makes both anew, which is why names
// such as editExpense_1 and numbers such as EXP-00001 can be written out.
class TestExpensesGui : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before every test function and again before every data row, so each slip
    // in slipsKeepSaveDisabled starts with an empty expenses table.
    void init()
    {
        m_t = std::make_unique<TempHost>();
        // The owner's id is kept because shifts and expenses made behind the screen need someone
        // to have made them.
        m_owner = addUser(*m_t, {QStringLiteral("owner"), QStringLiteral("Olive Owner"), QStringLiteral("owner")});
        addUser(*m_t, {QStringLiteral("manager"), QStringLiteral("Mary Manager"), QStringLiteral("manager")});
        // No role is named for this user; cashierWhoMayOnlyLook relies on it getting the cashier
        // role, whose permissions it narrows.
        addUser(*m_t, {QStringLiteral("cash"), QStringLiteral("Cash Ier")});
        completeSetup(*m_t);
    }
    // Runs after a failed test too. The SignedIn window is local to the test function, so it is
    // gone before the host it works on.
    void cleanup() { m_t.reset(); }

    void managerPaysCashFromTheDrawer()
    {
        // The drawer starts with 5,000 so that the 1,000 spent below must leave 4,000 on the
        // Shifts page.
        m_t->app().shiftService().openShift(m_owner, 5000);
        SignedIn s(*m_t, QStringLiteral("manager"));
        ExpensesScreen* screen = open(s);
        QTRY_VERIFY(gui::showing(s.window, QStringLiteral("addFirstExpense")));
        QVERIFY(gui::click(s.window, QStringLiteral("addExpenseButton")));
        QTRY_VERIFY(gui::showing(s.window, QStringLiteral("expenseEditor")));
        // No payment method has been picked yet, so these two checks fix cash as the editor's
        // starting choice: the cash note shows and no reference is asked for.
        QVERIFY(gui::showing(s.window, QStringLiteral("expenseCashNote")));
        QVERIFY(!gui::showing(s.window, QStringLiteral("expenseReference")));
        gui::type(s.window, QStringLiteral("expenseDescription"), QStringLiteral("Electricity"));
        // The thousands comma is the point: it must be read as one thousand, which the table then
        // shows as KES 1,000.00.
        gui::type(s.window, QStringLiteral("expenseAmount"), QStringLiteral("1,000"));
        // The spy is made after the first load and before the click, so it counts only the reload
        // that follows saving.
        QSignalSpy shown(screen, &ExpensesScreen::listShown);
        QVERIFY(gui::click(s.window, QStringLiteral("saveExpense")));
        QTRY_COMPARE(shown.size(), 1);
        QVERIFY(s.toasted(QStringLiteral("Expense recorded")));
        QVERIFY(!gui::showing(s.window, QStringLiteral("expenseEditor")));
        QTableWidget* table = gui::visible<QTableWidget>(s.window, QStringLiteral("expensesTable"));
        QVERIFY(table);
        QCOMPARE(table->rowCount(), 1);
        QCOMPARE(table->item(0, 0)->text(), QStringLiteral("EXP-00001"));
        QCOMPARE(table->item(0, 4)->text(), QStringLiteral("Cash"));
        QCOMPARE(table->item(0, 5)->text(), QStringLiteral("KES 1,000.00"));
        // The card is polled, not read once, so it may fill in later than the table does.
        QTRY_COMPARE(gui::text(s.window, QStringLiteral("expensesTotal")), QStringLiteral("KES 1,000.00"));

        s.window.shell()->navigate(QStringLiteral("/shifts"));
        // 5,000 at opening less the 1,000 expense: the cash left the open drawer without anyone
        // naming a shift in the editor.
        QTRY_COMPARE(gui::text(s.window, QStringLiteral("shiftFigure1")), QStringLiteral("KES 4,000.00"));

        // Switching to M-Pesa asks for its code; the edit leaves the drawer as it was.
        open(s);
        QTRY_VERIFY(gui::showing(s.window, QStringLiteral("editExpense_1")));
        QVERIFY(gui::click(s.window, QStringLiteral("editExpense_1")));
        QTRY_VERIFY(gui::showing(s.window, QStringLiteral("expenseEditor")));
        // The expense is still a cash one here, yet the note belongs to new expenses only and must
        // stay away while editing.
        QVERIFY(!gui::showing(s.window, QStringLiteral("expenseCashNote")));
        QVERIFY(gui::click(s.window, QStringLiteral("expenseMethod_mobile_money")));
        QCOMPARE(gui::visible<QLineEdit>(s.window, QStringLiteral("expenseReference"))->placeholderText(),
                 QStringLiteral("e.g. QJN2T4XY8"));
        gui::type(s.window, QStringLiteral("expenseReference"), QStringLiteral("QJN2T4XY8"));
        QVERIFY(gui::click(s.window, QStringLiteral("saveExpense")));
        QTRY_VERIFY(s.toasted(QStringLiteral("Expense updated")));
        // Both columns are joined into one value, so a method saved without its reference, or the
        // reverse, fails the same check.
        QCOMPARE(m_t->scalar(QStringLiteral("SELECT payment_method || '|' || reference_number FROM expenses")),
                 QStringLiteral("mobile_money|QJN2T4XY8"));
        // The one cash_out event is the expense as first saved. A second would mean that the edit
        // took the money from the drawer again.
        QCOMPARE(m_t->scalar(QStringLiteral("SELECT COUNT(*) FROM cash_drawer_events WHERE event_type = 'cash_out'"))
                     .toInt(),
                 1);
    }

    // Each row spoils one field and leaves the other valid, so a failing row names the field whose
    // check let it through.
    void slipsKeepSaveDisabled_data()
    {
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("amount");
        QTest::newRow("amount 0") << "Rent"
                                  << "0";
        QTest::newRow("negative") << "Rent"
                                  << "-50";
        QTest::newRow("letters") << "Rent"
                                 << "abc";
        // A plain number parser would take 1e9 as a thousand million; the amount field must refuse
        // it.
        QTest::newRow("an exponent") << "Rent"
                                     << "1e9";
        QTest::newRow("empty amount") << "Rent"
                                      << "";
        QTest::newRow("all-spaces description") << "   "
                                                << "100";
    }
    void slipsKeepSaveDisabled()
    {
        QFETCH(QString, description);
        QFETCH(QString, amount);
        SignedIn s(*m_t, QStringLiteral("owner"));
        open(s);
        QVERIFY(gui::click(s.window, QStringLiteral("addExpenseButton")));
        QTRY_VERIFY(gui::showing(s.window, QStringLiteral("expenseEditor")));
        gui::type(s.window, QStringLiteral("expenseDescription"), description);
        gui::type(s.window, QStringLiteral("expenseAmount"), amount);
        auto* save = gui::visible<QPushButton>(s.window, QStringLiteral("saveExpense"));
        QVERIFY(save && !save->isEnabled());
        // Return in the amount field must not get round the disabled button, so the key is pressed
        // as well and the table is then counted.
        QTest::keyClick(gui::visible<QLineEdit>(s.window, QStringLiteral("expenseAmount")), Qt::Key_Return);
        QCOMPARE(m_t->scalar(QStringLiteral("SELECT COUNT(*) FROM expenses")).toInt(), 0);
    }

    // The card shows the period whatever the category; the table and its footer follow it.
    void totalCardIgnoresTheCategoryFilter()
    {
        // Rent 500 and Utilities 200 give a period total of 700, which differs from either
        // category alone, so a card that followed the filter would show.
        addExpense(QStringLiteral("Rent"), 500);
        addExpense(QStringLiteral("Utilities"), 200);
        SignedIn s(*m_t, QStringLiteral("owner"));
        ExpensesScreen* screen = open(s);
        // Waiting for both expenses first keeps the opening load out of the spy's count below.
        QTRY_COMPARE(screen->expenses().size(), 2);
        auto* category = gui::visible<QComboBox>(s.window, QStringLiteral("expensesCategory"));
        QSignalSpy shown(screen, &ExpensesScreen::listShown);
        category->setCurrentIndex(category->findText(QStringLiteral("Rent")));
        QTRY_COMPARE(shown.size(), 1);
        QCOMPARE(gui::visible<QTableWidget>(s.window, QStringLiteral("expensesTable"))->rowCount(), 1);
        QCOMPARE(gui::text(s.window, QStringLiteral("expensesFooterCount")), QStringLiteral("Total (1 expense)"));
        QCOMPARE(gui::text(s.window, QStringLiteral("expensesFooterTotal")), QStringLiteral("KES 500.00"));
        // Still 500 + 200 after the filter, while the footer above reads 500 for the one row left
        // in the table.
        QTRY_COMPARE(gui::text(s.window, QStringLiteral("expensesTotal")), QStringLiteral("KES 700.00"));
        QCOMPARE(gui::text(s.window, QStringLiteral("expensesCategoryTotal_0")), QStringLiteral("KES 500.00"));
        // The reload must not put the category box back to its first entry.
        QCOMPARE(category->currentText(), QStringLiteral("Rent"));
    }

    void cashierWhoMayOnlyLook()
    {
        // In SQLite a comparison yields 1 or 0, so this one statement grants expenses:view and
        // withdraws the cashier's other expenses permissions. It runs before signing in, so the
        // session begins with them.
        m_t->db().execute(QStringLiteral("UPDATE role_permissions SET granted = (permission = 'expenses:view') "
                                         "WHERE role = 'cashier' AND permission LIKE 'expenses:%'"));
        SignedIn s(*m_t, QStringLiteral("cash"));
        ExpensesScreen* screen = open(s);
        QVERIFY(screen);
        QTRY_VERIFY(gui::showing(s.window, QStringLiteral("expensesEmptyHint")));
        QCOMPARE(gui::text(s.window, QStringLiteral("expensesEmptyHint")),
                 QStringLiteral("No expenses recorded for the selected period."));
        // The empty list normally offers a button to add the first expense; without the permission
        // only the hint may remain.
        QVERIFY(!gui::showing(s.window, QStringLiteral("addFirstExpense")));
        // Added through the service behind the screen's back, so the click on This month is what
        // makes the screen load it.
        addExpense(QStringLiteral("Rent"), 500);
        QVERIFY(gui::click(s.window, QStringLiteral("expensesThisMonth")));
        QTRY_COMPARE(screen->expenses().size(), 1);
        QVERIFY(!gui::showing(s.window, QStringLiteral("addExpenseButton")));
        QVERIFY(!gui::showing(s.window, QStringLiteral("expenseCategoriesButton")));
        QVERIFY(!gui::showing(s.window, QStringLiteral("editExpense_1")));
        // Columns 0 to 5 end at the amount, so there is no further column for row buttons.
        QCOMPARE(gui::visible<QTableWidget>(s.window, QStringLiteral("expensesTable"))->columnCount(), 6);
    }

    void categoriesAndDeleting()
    {
        addExpense(QStringLiteral("Rent"), 500);
        SignedIn s(*m_t, QStringLiteral("owner"));
        ExpensesScreen* screen = open(s);
        QTRY_COMPARE(screen->expenses().size(), 1);
        QVERIFY(gui::click(s.window, QStringLiteral("expenseCategoriesButton")));
        QTRY_VERIFY(gui::showing(s.window, QStringLiteral("expenseCategoriesDialog")));
        // Rent is already a category, since addExpense looked it up by name. The refusal must
        // leave the dialog open, because the next name is typed into the same field.
        gui::type(s.window, QStringLiteral("newExpenseCategory"), QStringLiteral("Rent"));
        QVERIFY(gui::click(s.window, QStringLiteral("addExpenseCategory")));
        QVERIFY(s.toasted(QStringLiteral("Failed to add category: An expense category named \"Rent\" already exists")));
        gui::type(s.window, QStringLiteral("newExpenseCategory"), QStringLiteral("Fuel"));
        // Return in the name field must add the category just as the button does.
        QTest::keyClick(gui::visible<QLineEdit>(s.window, QStringLiteral("newExpenseCategory")), Qt::Key_Return);
        QVERIFY(s.toasted(QStringLiteral("Category \"Fuel\" added")));
        QVERIFY(gui::click(s.window, QStringLiteral("expenseCategoriesDone")));

        QTRY_VERIFY(gui::showing(s.window, QStringLiteral("deleteExpense_1"))); // reloaded after Done
        QVERIFY(gui::click(s.window, QStringLiteral("deleteExpense_1")));
        QTRY_VERIFY(gui::showing(s.window, QStringLiteral("deleteExpenseDialog")));
        QVERIFY(gui::text(s.window, QStringLiteral("deleteExpenseWhat")).startsWith(QStringLiteral("KES 500.00 — ")));
        QVERIFY(gui::click(s.window, QStringLiteral("confirmDeleteExpense")));
        // The only expense is gone, so the screen has to fall back to its empty state.
        QTRY_VERIFY(gui::showing(s.window, QStringLiteral("addFirstExpense")));
        QVERIFY(s.toasted(QStringLiteral("Expense deleted")));
        // Leaving with the editor open closes it cleanly.
        QVERIFY(gui::click(s.window, QStringLiteral("addExpenseButton")));
        QTRY_VERIFY(gui::showing(s.window, QStringLiteral("expenseEditor")));
        QVERIFY(gui::click(s.window, QStringLiteral("logoutButton")));
        QTRY_VERIFY(gui::showing(s.window, QStringLiteral("signInPage")));
        // Widgets released with deleteLater stay children of the window until their deferred
        // delete is handled. Flushing those events first lets the count below show only dialogs
        // that were really left behind.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(s.window.findChildren<ModalDialog*>().size(), 0);
    }

private:
    // Navigates and returns the screen, and can be called again to come back from another page. It
    // does not wait for the list, so callers wait for what they need.
    ExpensesScreen* open(SignedIn& s)
    {
        s.window.shell()->navigate(QStringLiteral("/expenses"));
        return gui::visible<ExpensesScreen>(s.window, QStringLiteral("screen_expenses"));
    }
    // Records an expense through the service, for tests that need one to exist without typing it.
    // The category must be one the database already has.
    void addExpense(const QString& category, double amount)
    {
        NewExpense e;
        e.category_id =
            m_t->scalar(QStringLiteral("SELECT id FROM expense_categories WHERE name = $1"), {category}).toLongLong();
        e.description = category + QStringLiteral(" for the month");
        e.amount = amount;
        // Paid by bank transfer, so the tests using this helper can run without opening a shift.
        e.payment_method = QStringLiteral("bank_transfer");
        e.created_by = m_owner;
        m_t->app().expenseService().addExpense(e);
    }

    std::unique_ptr<TempHost> m_t;
    qint64 m_owner = 0;
};

QTEST_MAIN(TestExpensesGui)
#include "tst_expenses_gui.moc"
