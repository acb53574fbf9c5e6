// Running costs: numbers never issued twice, cash leaving the open drawer in the same transaction
// as the expense (recorded as it is, even past an empty drawer), edits and deletions that move
// the drawer by the difference and leave their audit entries, the period summary, categories
// removed softly, and bad input refused before any write.
#include "support/fixtures.h"

#include "app/expenses/expense_service.h"
#include "host/error.h"

#include <QTest>

using namespace kovira;

// Drives ExpenseService against a fresh temporary database for each test and reads the results
// back from the tables as text. A test builds its input with expense() or add(), which default to
// a cash bill for electricity, then compares ledger(), the drawer's events with their running
// balances, and value(), a single cell. refusal() turns a thrown Error into its message, so a
// rejected call can be compared like any other result. Tests about the drawer have to open a shift
// and pass its id on, since an expense without one leaves the ledger alone.
class TestExpenses : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_t = std::make_unique<TempHost>();
        m_owner =
            fixtures::addUser(*m_t, {QStringLiteral("owner"), QStringLiteral("Olive Owner"), QStringLiteral("owner")});
        // No role is given here; onlyManagersChangeExpenses() counts on this user falling under
        // the cashier role.
        m_cashier = fixtures::addUser(*m_t, {QStringLiteral("cash"), QStringLiteral("Cash Ier")});
        // Rent and Utilities come with a new database, so their ids are looked up by name and not
        // assumed.
        m_rent = m_t->scalar(QStringLiteral("SELECT id FROM expense_categories WHERE name = 'Rent'")).toLongLong();
        m_power =
            m_t->scalar(QStringLiteral("SELECT id FROM expense_categories WHERE name = 'Utilities'")).toLongLong();
    }
    void cleanup() { m_t.reset(); }

    // Two simple ways of picking the next number would fail here. After EXP-00002 is deleted, the
    // count of rows plus one gives 3, which is taken; after EXP-00004 is deleted, the highest
    // number plus one gives 4 again. The last number issued has to be remembered apart from the
    // rows.
    void numbersKeepTheirGaps()
    {
        for (int i = 0; i < 3; ++i)
            QCOMPARE(add(100).expense_number, ExpenseService::expenseNumber(i + 1));
        QCOMPARE(ExpenseService::expenseNumber(1), QStringLiteral("EXP-00001"));
        expenses().deleteExpense(m_owner, idOf("EXP-00002"));
        QCOMPARE(add(100).expense_number, QStringLiteral("EXP-00004"));
        // Deleting the newest frees no number either.
        expenses().deleteExpense(m_owner, idOf("EXP-00004"));
        QCOMPARE(add(100).expense_number, QStringLiteral("EXP-00005"));
        // Five digits are a minimum width: 1 is padded to 00001, and 123456 is kept whole.
        QCOMPARE(ExpenseService::expenseNumber(123456), QStringLiteral("EXP-123456"));
    }

    // What a new expense does to the open drawer, whose balance is 1000.
    void cashLeavesTheDrawer_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<bool>("withShift");
        QTest::addColumn<double>("amount");
        QTest::addColumn<QString>("events"); // the drawer ledger after it
        // Each event reads as its type and the balance after it: 200 in cash takes the drawer from
        // 1000 to 800.
        QTest::newRow("cash 200") << "cash" << true << 200.0 << "open:1000.0 cash_out:800.0";
        QTest::newRow("card: no event") << "card" << true << 200.0 << "open:1000.0";
        QTest::newRow("cash with no shift open: no event") << "cash" << false << 200.0 << "open:1000.0";
        QTest::newRow("more than the drawer holds: recorded as it is, below 0")
            << "cash" << true << 1500.0 << "open:1000.0 cash_out:-500.0";
    }
    void cashLeavesTheDrawer()
    {
        QFETCH(QString, method);
        QFETCH(bool, withShift);
        QFETCH(double, amount);
        QFETCH(QString, events);
        // The shift is open for each row of the table. withShift decides whether the expense
        // carries its id, and without the id even cash leaves this drawer as it was.
        const qint64 shift = m_t->app().shiftService().openShift(m_owner, 1000).id;
        const Expense e = add(amount, method, withShift ? std::optional(shift) : std::nullopt);
        QCOMPARE(ledger(), events);
        if (events.contains(QStringLiteral("cash_out"))) {
            // The event points back to its expense by type and id and holds the amount as a
            // positive number; the direction is in the event type. The amount is formatted with
            // one decimal because SQLite turns a REAL of 200 into "200.0" when it joins text.
            QCOMPARE(value("SELECT notes || '|' || reference_type || '|' || reference_id || '|' || amount FROM "
                           "cash_drawer_events WHERE event_type = 'cash_out'"),
                     QStringLiteral("Expense: Electricity (EXP-00001)|expense|%1|%2")
                         .arg(e.id)
                         .arg(QString::number(amount, 'f', 1)));
        }
        QCOMPARE(e.category_name, QStringLiteral("Utilities"));
        QCOMPARE(e.created_by_name, QStringLiteral("Olive Owner"));
        QCOMPARE(e.reference_number, QString()); // absent: stored empty
    }

    // An edit keeps the drawer right: a cash expense raised from 200 to 300 takes 100 more; its
    // deletion gives the rest back. Each leaves its entry, old and new values, in its transaction.
    void editingAndDeletingMoveTheDrawer()
    {
        const qint64 shift = m_t->app().shiftService().openShift(m_owner, 1000).id;
        const qint64 id = add(200, QStringLiteral("cash"), shift).id;
        // The rise adds a second cash_out for the difference, 800 to 700, and the first event
        // stays as it was. The notes are stored trimmed.
        expenses().updateExpense(
            m_owner, id, {{QStringLiteral("amount"), 300}, {QStringLiteral("notes"), QStringLiteral(" KPLC ")}});
        QCOMPARE(value("SELECT amount || '|' || notes || '|' || description FROM expenses"),
                 QStringLiteral("300.0|KPLC|Electricity"));
        // An empty set of changes is accepted and adds no drawer event.
        expenses().updateExpense(m_owner, id, {}); // nothing to change
        QCOMPARE(ledger(), QStringLiteral("open:1000.0 cash_out:800.0 cash_out:700.0"));
        // The entry holds just the fields that were changed, under the same keys on both sides,
        // with the notes as they were stored after trimming.
        QCOMPARE(value("SELECT old_value || ' → ' || new_value FROM activity_logs WHERE action = 'expense:updated'"),
                 QStringLiteral("{\"amount\":200,\"notes\":\"\"} → {\"amount\":300,\"notes\":\"KPLC\"}"));
        // Paid by M-Pesa after all: the cash goes back to the drawer.
        expenses().updateExpense(m_owner, id, {{QStringLiteral("payment_method"), QStringLiteral("mobile_money")}});
        QCOMPARE(ledger(), QStringLiteral("open:1000.0 cash_out:800.0 cash_out:700.0 cash_in:1000.0"));
        expenses().updateExpense(m_owner, id, {{QStringLiteral("payment_method"), QStringLiteral("cash")}});
        QCOMPARE(ledger(), QStringLiteral("open:1000.0 cash_out:800.0 cash_out:700.0 cash_in:1000.0 cash_out:700.0"));
        // The deletion removes the expense row but not its past events; the drawer is put right by
        // one more cash_in of 300.
        expenses().deleteExpense(m_owner, id);
        QCOMPARE(value("SELECT COUNT(*) FROM expenses"), QStringLiteral("0"));
        QCOMPARE(
            ledger(),
            QStringLiteral("open:1000.0 cash_out:800.0 cash_out:700.0 cash_in:1000.0 cash_out:700.0 cash_in:1000.0"));
        QCOMPARE(value("SELECT description FROM activity_logs WHERE action = 'expense:deleted'"),
                 QStringLiteral("Deleted EXP-00001 — 300.00 (Electricity)"));
        // The report has to agree with the ledger: with the expense gone, the expected cash is the
        // opening 1000, and the cash_in events that undid it aren't counted as extra money.
        const ShiftReport report = m_t->app().shiftService().getShiftReport(shift, m_owner);
        QCOMPARE(report.drawer.cashExpenses, 0.0);
        QCOMPARE(report.drawer.expected, 1000.0);
    }

    // Once the shift it was paid from has closed, its cash can no longer move: refused, nothing
    // written. An expense paid with no shift open has no drawer to move.
    void aClosedDrawerKeepsItsExpenses()
    {
        ShiftService& shifts = m_t->app().shiftService();
        const qint64 shift = shifts.openShift(m_owner, 1000).id;
        const qint64 id = add(200, QStringLiteral("cash"), shift).id;
        // 800 is what the drawer should hold, 1000 − 200, so the count matches.
        shifts.closeShift(shift, 800, m_owner);
        // Changing the amount and deleting both move cash, so both must meet the same refusal.
        // std::function gives the two lambdas one type for the list.
        for (const auto& change : std::initializer_list<std::function<void()>>{
                 [&] {
                     expenses().updateExpense(m_owner, id, {{QStringLiteral("amount"), 250}});
                 },
                 [&] { expenses().deleteExpense(m_owner, id); }}) {
            try {
                change();
                // Reached only if change() didn't throw; QFAIL records the failure and returns
                // from the test.
                QFAIL("a closed drawer's cash moved");
            } catch (const Error& e) {
                QVERIFY2(e.message().startsWith(QLatin1String("EXP-00001 was paid from the drawer of a shift that has "
                                                              "closed")),
                         qPrintable(e.message()));
            }
        }
        // One look covers both refusals: the row is still there and its amount hasn't changed.
        // Read alone, a REAL comes through QVariant as "200", without the ".0" that joining text
        // in SQL gives.
        QCOMPARE(value("SELECT amount FROM expenses"), QStringLiteral("200"));
        // The bar is on moving cash and not on the expense itself, so a new description still goes
        // through after the close.
        expenses().updateExpense(m_owner, id, {{QStringLiteral("description"), QStringLiteral("Power")}}); // no cash
        const qint64 loose = add(50).id;                                                                   // no shift
        expenses().updateExpense(m_owner, loose, {{QStringLiteral("amount"), 70}});
        expenses().deleteExpense(m_owner, loose);
    }

    // An expense keeps its own category after that category was removed; moving it to a removed
    // one is refused.
    void aRemovedCategoryStaysWithItsExpenses()
    {
        const qint64 id = add(100).id;
        expenses().deleteExpenseCategory(m_owner, m_power);
        // The edit names the removed category again and is accepted, because the expense already
        // has it. The service therefore can't simply refuse each removed id.
        expenses().updateExpense(
            m_owner, id,
            {{QStringLiteral("category_id"), m_power}, {QStringLiteral("description"), QStringLiteral("Tokens")}});
        QCOMPARE(value("SELECT category_id || '|' || description FROM expenses"),
                 QStringLiteral("%1|Tokens").arg(m_power));
        // This expense is under Rent, so the same id is now a real move.
        const qint64 other = add(100, QStringLiteral("cash"), std::nullopt, m_rent).id;
        QVERIFY_THROWS_EXCEPTION(Error,
                                 expenses().updateExpense(m_owner, other, {{QStringLiteral("category_id"), m_power}}));
    }

    // The drawer event fails after the expense row is in: neither stays, and nothing is audited.
    void aFailureLeavesNeither()
    {
        // The shift has to be opened before the trigger exists: opening writes a drawer event of
        // its own, which the trigger would refuse.
        const qint64 shift = m_t->app().shiftService().openShift(m_owner, 1000).id;
        m_t->db().execute(QStringLiteral("CREATE TRIGGER refuse_drawer BEFORE INSERT ON cash_drawer_events BEGIN "
                                         "SELECT RAISE(ABORT, 'disk I/O error'); END"));
        QVERIFY_THROWS_EXCEPTION(Error, add(200, QStringLiteral("cash"), shift));
        QCOMPARE(value("SELECT COUNT(*) FROM expenses"), QStringLiteral("0"));
        QCOMPARE(ledger(), QStringLiteral("open:1000.0"));
        m_t->db().execute(QStringLiteral("DROP TRIGGER refuse_drawer"));
        // The failed try used up no number: the numbering is rolled back with the row, so this
        // expense is still the first.
        QCOMPARE(add(200, QStringLiteral("cash"), shift).expense_number, QStringLiteral("EXP-00001"));
        QCOMPARE(value("SELECT action || '|' || description FROM activity_logs WHERE action LIKE 'expense:%'"),
                 QStringLiteral("expense:created|EXP-00001 — 200.00 (Cash, Electricity)"));
    }

    // Each row spoils one field of a valid expense and gives the exact message expected. init()
    // runs again before each row, so the table of expenses starts empty.
    void badInputIsRefusedBeforeAnyWrite_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QVariant>("bad");
        QTest::addColumn<QString>("message");
        QTest::newRow("amount 0") << "amount" << QVariant(0.0) << "Enter an amount above 0";
        QTest::newRow("a negative amount") << "amount" << QVariant(-5.0) << "Enter an amount above 0";
        // 0.004 is above 0 yet rounds to 0.00 in cents, so a bare test for more than 0 would let
        // it in.
        QTest::newRow("half a cent") << "amount" << QVariant(0.004) << "Enter an amount above 0";
        // Comparisons with NaN are false, so a check written as "amount <= 0" would miss it.
        QTest::newRow("not a number") << "amount" << QVariant(qQNaN()) << "Enter an amount above 0";
        QTest::newRow("all spaces") << "description" << QVariant(QStringLiteral("   ")) << "Enter a description";
        // Wrong in two ways: the order isn't YYYY-MM-DD, and February has no 31st.
        QTest::newRow("not a date") << "expense_date" << QVariant(QStringLiteral("31/02/2026"))
                                    << "Date is not a date (YYYY-MM-DD): 31/02/2026";
        QTest::newRow("unknown method") << "payment_method" << QVariant(QStringLiteral("cheque"))
                                        << "Unknown payment method: cheque";
        QTest::newRow("no such category") << "category_id" << QVariant(999) << "Choose an expense category";
    }
    void badInputIsRefusedBeforeAnyWrite()
    {
        QFETCH(QString, field);
        QFETCH(QVariant, bad);
        QFETCH(QString, message);
        const qint64 shift = m_t->app().shiftService().openShift(m_owner, 1000).id;
        // Just the named field is spoiled, so the message can't come from another one. The shift
        // is open and the method is cash, so a write that slipped through would show in the ledger
        // as well as in the table.
        NewExpense e = expense(100, QStringLiteral("cash"), shift);
        if (field == QLatin1String("amount"))
            e.amount = bad.toDouble();
        else if (field == QLatin1String("description"))
            e.description = bad.toString();
        else if (field == QLatin1String("expense_date"))
            e.expense_date = bad.toString();
        else if (field == QLatin1String("payment_method"))
            e.payment_method = bad.toString();
        else
            e.category_id = bad.toLongLong();
        QCOMPARE(refusal([&] { expenses().addExpense(e); }), message);
        QCOMPARE(value("SELECT COUNT(*) FROM expenses"), QStringLiteral("0"));
        QCOMPARE(ledger(), QStringLiteral("open:1000.0"));
        // An edit with the same slip changes nothing either.
        const qint64 id = add(100).id;
        // A good change to the notes goes along with the bad field. The notes must still be empty
        // afterwards, which shows that an edit is applied as a whole or not at all.
        QCOMPARE(refusal([&] {
                     expenses().updateExpense(m_owner, id,
                                              {{QStringLiteral("notes"), QStringLiteral("kept?")}, {field, bad}});
                 }),
                 message);
        QCOMPARE(value("SELECT amount || '|' || notes FROM expenses"), QStringLiteral("100.0|"));
    }

    void onlyManagersChangeExpenses()
    {
        // The grant is switched off in the table first, so the test doesn't lean on what a new
        // database allows cashiers.
        m_t->db().execute(QStringLiteral("UPDATE role_permissions SET granted = 0 WHERE role = 'cashier' AND "
                                         "permission = 'expenses:manage'"));
        NewExpense e = expense(100);
        // addExpense() is given no separate acting user, so the permission that counts is that of
        // created_by. The other calls name the acting user first.
        e.created_by = m_cashier;
        const QString refused = QStringLiteral("You don't have permission to manage expenses");
        QCOMPARE(refusal([&] { expenses().addExpense(e); }), refused);
        const qint64 id = add(100).id;
        QCOMPARE(refusal([&] { expenses().deleteExpense(m_cashier, id); }), refused);
        QCOMPARE(refusal([&] { expenses().addExpenseCategory(m_cashier, QStringLiteral("Fuel")); }), refused);
        // The one row is the owner's: the cashier's expense wasn't added, and the deletion didn't
        // happen.
        QCOMPARE(value("SELECT COUNT(*) FROM expenses"), QStringLiteral("1"));
    }

    void summaryAndFilters()
    {
        // The dates sit on the edges: 1 and 31 March count, since both ends of the range are
        // included, and 28 February doesn't. That gives 500 + 200 + 300 = 1000.
        add(500, QStringLiteral("cash"), std::nullopt, m_rent, QStringLiteral("2026-03-01"));
        add(200, QStringLiteral("card"), std::nullopt, m_power, QStringLiteral("2026-03-05"));
        add(300, QStringLiteral("cash"), std::nullopt, m_power, QStringLiteral("2026-03-31"));
        add(900, QStringLiteral("cash"), std::nullopt, m_rent, QStringLiteral("2026-02-28")); // last month
        // A category row lost to an old repair: the expense still counts, as "Uncategorised".
        m_t->db().execute(QStringLiteral("PRAGMA foreign_keys = OFF"));
        m_t->db().execute(QStringLiteral("UPDATE expenses SET category_id = 99 WHERE expense_number = 'EXP-00003'"));
        m_t->db().execute(QStringLiteral("PRAGMA foreign_keys = ON"));
        const ExpenseSummary s =
            expenses().getExpenseSummary(QStringLiteral("2026-03-01"), QStringLiteral("2026-03-31"));
        QCOMPARE(s.total, 1000.0);
        QCOMPARE(s.count, 3);
        QStringList groups;
        for (const ExpenseGroup& g : s.by_category)
            groups << QStringLiteral("%1 %2 %3").arg(g.name).arg(g.total).arg(g.count);
        // The largest total comes first. EXP-00003 has left Utilities for the lost category, so
        // 200 remains there.
        QCOMPARE(groups.join(QStringLiteral(", ")), QStringLiteral("Rent 500 1, Uncategorised 300 1, Utilities 200 1"));
        groups.clear();
        for (const ExpenseGroup& g : s.by_payment_method)
            groups << QStringLiteral("%1 %2 %3").arg(g.name).arg(g.total).arg(g.count);
        QCOMPARE(groups.join(QStringLiteral(", ")), QStringLiteral("cash 800 2, card 200 1"));
        // With no range given, February's expense is counted too.
        QCOMPARE(expenses().getExpenseSummary().count, 4);

        ExpenseFilter f;
        f.from = QStringLiteral("2026-03-01");
        f.to = QStringLiteral("2026-03-31");
        QStringList listed;
        for (const Expense& r : expenses().getExpenses(f))
            listed << r.expense_number + u':' + r.category_name;
        // The latest expense comes first. Unlike the summary, the list leaves the lost category's
        // name empty, but the expense must still appear.
        QCOMPARE(listed.join(u' '), QStringLiteral("EXP-00003: EXP-00002:Utilities EXP-00001:Rent"));
        // The filters work together: Rent has two expenses, and one of them falls in March.
        f.category_id = m_rent;
        QCOMPARE(expenses().getExpenses(f).size(), 1);
    }

    void categoriesAreRemovedSoftly()
    {
        ExpenseService& e = expenses();
        const qsizetype seeded = e.getExpenseCategories().size();
        // This fixes the number of categories a new database starts with, so a change to that list
        // has to change the 9 as well.
        QCOMPARE(seeded, 9);
        e.addExpenseCategory(m_owner, QStringLiteral("  Fuel "), QStringLiteral(" Generator "));
        QCOMPARE(value("SELECT name || '|' || description FROM expense_categories WHERE name = 'Fuel'"),
                 QStringLiteral("Fuel|Generator"));
        const qint64 fuel =
            m_t->scalar(QStringLiteral("SELECT id FROM expense_categories WHERE name = 'Fuel'")).toLongLong();
        add(50, QStringLiteral("cash"), std::nullopt, fuel);
        // Removing takes the category off the list, which is back to 9, but its row stays, so the
        // expense can still show its name.
        e.deleteExpenseCategory(m_owner, fuel);
        QCOMPARE(e.getExpenseCategories().size(), seeded);
        QCOMPARE(e.getExpenses().first().category_name, QStringLiteral("Fuel")); // old expenses keep it
        // A taken name is refused whether its category was removed, like Fuel, or is still in use,
        // like Rent. The check is that there is a message, not what it says.
        QVERIFY(!refusal([&] { e.addExpenseCategory(m_owner, QStringLiteral("Fuel")); }).isEmpty());
        QVERIFY(!refusal([&] { e.addExpenseCategory(m_owner, QStringLiteral("Rent")); }).isEmpty());
        QCOMPARE(refusal([&] { add(10, QStringLiteral("cash"), std::nullopt, fuel); }),
                 QStringLiteral("Choose an expense category"));
    }

private:
    // Fetched on each call, since init() replaces the host and a kept reference would point into
    // the old one.
    ExpenseService& expenses() { return m_t->app().expenseService(); }
    QString value(const char* sql) { return m_t->scalar(QString::fromUtf8(sql)).toString(); }
    qint64 idOf(const char* number)
    {
        return m_t
            ->scalar(QStringLiteral("SELECT id FROM expenses WHERE expense_number = $1"), {QString::fromLatin1(number)})
            .toLongLong();
    }
    QString ledger()
    {
        // The subquery sorts by id so that group_concat() joins the events in the order they were
        // written; the expected strings depend on that order.
        return value("SELECT group_concat(event_type || ':' || balance_after, ' ') FROM (SELECT * FROM "
                     "cash_drawer_events ORDER BY id)");
    }
    NewExpense expense(double amount,
                       const QString& method = QStringLiteral("cash"),
                       std::optional<qint64> shift = std::nullopt,
                       qint64 category = 0,
                       const QString& date = {})
    {
        NewExpense e;
        // A category of 0 stands for Utilities. That is why a test for a bad category sets the
        // field afterwards and doesn't pass it in here.
        e.category_id = category ? category : m_power;
        e.description = QStringLiteral("Electricity");
        e.amount = amount;
        e.expense_date = date;
        e.payment_method = method;
        e.created_by = m_owner;
        e.shift_id = shift;
        return e;
    }
    Expense add(double amount,
                const QString& method = QStringLiteral("cash"),
                std::optional<qint64> shift = std::nullopt,
                qint64 category = 0,
                const QString& date = {})
    {
        // An Error from the service passes straight through, as refusal() and
        // QVERIFY_THROWS_EXCEPTION expect.
        return expenses().addExpense(expense(amount, method, shift, category, date));
    }
    // An empty result means that the call went through. An exception that isn't an Error isn't
    // caught here, so it can't pass for a refusal.
    template <class F> static QString refusal(F&& call)
    {
        try {
            call();
        } catch (const Error& e) {
            return e.message();
        }
        return {};
    }

    std::unique_ptr<TempHost> m_t;
    qint64 m_owner = 0;
    qint64 m_cashier = 0;
    qint64 m_rent = 0;
    qint64 m_power = 0;
};

// No widgets are used, so a QCoreApplication is enough and the test needs no display.
QTEST_GUILESS_MAIN(TestExpenses)
#include "tst_expenses.moc"
