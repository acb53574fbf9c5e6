/*
 * Records, changes, lists and sums expenses, and keeps the cash drawer's ledger in step with those
 * paid in cash from a shift. Adding, changing or deleting an expense checks permission, writes the
 * row, posts any drawer event and logs an audit entry, all within one transaction body, so a throw
 * at any step abandons the change. The expense row does not say what it took from a drawer:
 * drawerShare works that out from the ledger events that refer to it, and later changes post only
 * the difference.
 */
#include "app/expenses/expense_service.h"

#include "app/access/access.h"
#include "app/audit/audit_service.h"
#include "app/common/amounts.h"
#include "app/common/day_range.h"
#include "app/shifts/shift_service.h"
#include "host/error.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace kovira {

namespace {

// The left joins keep an expense in the results even when its category or user row is gone.
// Callers append their own WHERE and must use the alias e.
const QString kSelect =
    QStringLiteral("SELECT e.*, c.name AS category_name, u.full_name AS created_by_name FROM expenses e LEFT JOIN "
                   "expense_categories c ON c.id = e.category_id LEFT JOIN users u ON u.id = e.created_by");

QString requiredDescription(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        throw Error(QStringLiteral("Enter a description"));
    return trimmed;
}

// Finiteness is tested before the conversion to cents, since text can parse as infinity or
// not-a-number. The lower limit is tested in cents, so a positive amount that comes to no cents is
// refused instead of being stored as 0.00.
double validAmount(const QVariant& value)
{
    bool ok = false;
    const double amount = value.toDouble(&ok);
    if (!ok || !std::isfinite(amount) || amounts::cents(amount) <= 0)
        throw Error(QStringLiteral("Enter an amount above 0"));
    if (amount > amounts::kLargest)
        throw Error(QStringLiteral("That amount is too large"));
    return amounts::round(amount);
}

// The match is exact and on the stored code: "cash" passes, the label "Cash" does not.
QString validMethod(const QString& method)
{
    if (!ExpenseService::paymentMethods().contains(method))
        throw Error(QStringLiteral("Unknown payment method: ") + method);
    return method;
}

// Dates are stored in ISO form, year first, so that the text comparisons and sorting in the
// queries below follow the calendar.
QString validDate(const QString& text)
{
    return days::parseDate(text, QStringLiteral("Date")).toString(Qt::ISODate);
}

// A removed category is refused like an unknown one. updateExpense skips this check when the
// category stays the same.
void requireCategory(const Database& db, qint64 id)
{
    if (!db.selectOne(QStringLiteral("SELECT 1 AS ok FROM expense_categories WHERE id = $1 AND is_active = 1"), {id}))
        throw Error(QStringLiteral("Choose an expense category"));
}

} // namespace

ExpenseService::ExpenseService(ConnectionAccessor& connection,
                               ShiftService& shifts,
                               AuditService& audit,
                               Access& access)
    : m_connection(connection), m_shifts(shifts), m_audit(audit), m_access(access)
{
}

const QStringList& ExpenseService::paymentMethods()
{
    static const QStringList methods = {QStringLiteral("cash"), QStringLiteral("mobile_money"), QStringLiteral("card"),
                                        QStringLiteral("bank_transfer")};
    return methods;
}

// An unlisted code comes back as it is, so a method added to paymentMethods without a branch here
// would show its raw code.
QString ExpenseService::methodLabel(const QString& method)
{
    if (method == QLatin1String("cash"))
        return QStringLiteral("Cash");
    if (method == QLatin1String("mobile_money"))
        return QStringLiteral("Mobile Money");
    if (method == QLatin1String("card"))
        return QStringLiteral("Card");
    if (method == QLatin1String("bank_transfer"))
        return QStringLiteral("Bank Transfer");
    return method;
}

// Pads to at least five digits: 7 gives EXP-00007 and 123456 gives EXP-123456. nextNumber reads
// the digits back from the fifth character on, so the prefix must stay four characters long.
QString ExpenseService::expenseNumber(qint64 sequence)
{
    return QStringLiteral("EXP-%1").arg(sequence, 5, 10, QLatin1Char('0'));
}

void ExpenseService::requireManage(qint64 actorId)
{
    m_access.require(actorId, QStringLiteral("expenses:manage"),
                     QStringLiteral("You don't have permission to manage expenses"));
}

// The values are matched to the fields by position, so their order must follow the struct's. The
// row has to come from kSelect, which adds the category and user names.
Expense Expense::fromRow(const SqlRow& r)
{
    return Expense{r.integer(u"id"),         r.text(u"expense_number"), r.integer(u"category_id"),
                   r.text(u"category_name"), r.text(u"description"),    amounts::round(r.number(u"amount")),
                   r.text(u"expense_date"),  r.text(u"payment_method"), r.text(u"reference_number"),
                   r.text(u"notes"),         r.integer(u"created_by"),  r.text(u"created_by_name"),
                   r.text(u"created_at")};
}

QList<ExpenseCategory> ExpenseService::getExpenseCategories()
{
    QList<ExpenseCategory> out;
    for (const SqlRow& r : m_connection.get().select(
             QStringLiteral("SELECT * FROM expense_categories WHERE is_active = 1 ORDER BY name")))
        out.append(ExpenseCategory{r.integer(u"id"), r.text(u"name"), r.text(u"description")});
    return out;
}

void ExpenseService::addExpenseCategory(qint64 actorId, const QString& name, const QString& description)
{
    requireManage(actorId);
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        throw Error(QStringLiteral("Enter a category name"));
    const Database db = m_connection.get();
    // Removed categories keep their names: old expenses still show them.
    if (db.selectOne(QStringLiteral("SELECT 1 AS taken FROM expense_categories WHERE name = $1"), {trimmed}))
        throw Error(QStringLiteral("An expense category named \"%1\" already exists").arg(trimmed),
                    ErrorKind::Conflict);
    db.execute(QStringLiteral("INSERT INTO expense_categories (name, description) VALUES ($1, $2)"),
               {trimmed, description.trimmed()});
}

// Only clears the active flag, so expenses already filed under the category still find its name
// through the join. An id that matches no row changes nothing and raises no error here.
void ExpenseService::deleteExpenseCategory(qint64 actorId, qint64 id)
{
    requireManage(actorId);
    m_connection.get().execute(QStringLiteral("UPDATE expense_categories SET is_active = 0 WHERE id = $1"), {id});
}

QList<Expense> ExpenseService::getExpenses(const ExpenseFilter& filter)
{
    // The condition that is always true lets each filter add its own AND, whether or not another
    // came before it.
    QString sql = kSelect + QStringLiteral(" WHERE 1 = 1");
    QVariantList values;
    // Stores a value and answers its placeholder, so the numbers follow the filters really set:
    // with only an end date and a limit, they become $1 and $2.
    auto param = [&values](const QVariant& v) {
        values.append(v);
        return QStringLiteral("$%1").arg(values.size());
    };
    if (!filter.from.isEmpty())
        sql += QStringLiteral(" AND e.expense_date >= ") + param(filter.from);
    if (!filter.to.isEmpty())
        sql += QStringLiteral(" AND e.expense_date <= ") + param(filter.to);
    if (filter.category_id)
        sql += QStringLiteral(" AND e.category_id = ") + param(*filter.category_id);
    // The id settles ties between expenses with the same date and creation time, so a LIMIT cuts
    // the list at a definite place.
    sql += QStringLiteral(" ORDER BY e.expense_date DESC, e.created_at DESC, e.id DESC");
    if (filter.limit)
        sql += QStringLiteral(" LIMIT ") + param(*filter.limit);
    QList<Expense> out;
    for (const SqlRow& r : m_connection.get().select(sql, values))
        out.append(Expense::fromRow(r));
    return out;
}

Expense ExpenseService::addExpense(const NewExpense& input)
{
    // The plain input checks come before the transaction, so a mistyped form never takes the write
    // lock.
    const QString description = requiredDescription(input.description);
    const double amount = validAmount(input.amount);
    const QString method = validMethod(input.payment_method);
    // A blank date means today; other text has to parse as a date.
    const QString date =
        input.expense_date.trimmed().isEmpty() ? days::today().toString(Qt::ISODate) : validDate(input.expense_date);
    const Database db = m_connection.get();
    std::optional<SqlRow> added;
    // The category check shares the transaction with the insert, so the category cannot be removed
    // in between. The number is drawn here too: if a later step throws, the sequence rolls back
    // with the rest and that number is not used up.
    db.transaction([&] {
        requireManage(input.created_by);
        requireCategory(db, input.category_id);
        const QString number = expenseNumber(nextNumber(db));
        db.execute(QStringLiteral("INSERT INTO expenses (expense_number, category_id, description, amount, "
                                  "expense_date, payment_method, reference_number, notes, created_by) VALUES ($1, $2, "
                                  "$3, $4, $5, $6, $7, $8, $9)"),
                   {number, input.category_id, description, amount, date, method, input.reference_number.trimmed(),
                    input.notes.trimmed(), input.created_by});
        // Read back by its number to get the new id, the joined names and the columns the insert
        // leaves to the database.
        added = db.selectOne(kSelect + QStringLiteral(" WHERE e.expense_number = $1"), {number});
        if (!added)
            throw Error(QStringLiteral("The new expense could not be read back"));
        const qint64 id = added->integer(u"id");
        // Cash without a shift posts no event. drawerShare then finds nothing for this expense,
        // and later edits or deletion leave the drawers alone.
        if (method == QLatin1String("cash") && input.shift_id) {
            // The cash leaves the drawer in the same breath. The ledger records it as it is, even
            // past an empty drawer: its lines must add up, and the count will show the rest.
            m_shifts.requireOpen(*input.shift_id);
            // The new balance is worked out in whole cents to avoid fractions drifting: 500.00
            // less 120.50 is 50000 - 12050 = 37950, recorded as 379.50. With only 50.00 in the
            // drawer, an expense of 80.00 records -30.00.
            const double balance = m_shifts.getCurrentBalance(*input.shift_id);
            m_shifts.recordEvent(DrawerEvent{
                *input.shift_id, QStringLiteral("cash_out"), amount,
                amounts::fromCents(amounts::cents(balance) - amounts::cents(amount)), input.created_by,
                QStringLiteral("Expense: %1 (%2)").arg(description, number), id, QStringLiteral("expense")});
        }
        // The description is filled in last, so a "%1" typed into it is kept as text and not taken
        // for a placeholder.
        m_audit.logWithin(db,
                          AuditEntry{input.created_by, QStringLiteral("expense:created"), QStringLiteral("expense"), id,
                                     QStringLiteral("%1 — %2 (%3, %4)")
                                         .arg(number)
                                         .arg(amount, 0, 'f', 2)
                                         .arg(methodLabel(method), description)});
    });
    // The body throws when the row could not be read, so added holds a value once the transaction
    // has returned.
    return Expense::fromRow(*added);
}

namespace {

// The cash an expense took out of a drawer, net of what was given back since, and the shift whose
// ledger holds it; nothing when it never left a drawer.
struct DrawerShare
{
    // The shift that later corrections are posted to, which keeps an expense's events in one
    // ledger.
    qint64 shiftId = 0;
    // Above 0 while the expense still has cash out of the drawer; 0 once all of it was given back.
    qint64 cents = 0;
};

std::optional<DrawerShare> drawerShare(const Database& db, qint64 expenseId)
{
    // An aggregate without GROUP BY answers one row even when no event matches, so the count is
    // what tells "never left a drawer" from "netted to 0". The difference matters: an expense
    // switched from cash to card nets 0 but keeps its shift, and switching it back takes the cash
    // from that same drawer. For example, 120.50 out and 20.50 back in leaves 100.00, or 10000
    // cents.
    const auto row = db.selectOne(
        QStringLiteral("SELECT MIN(shift_id) AS shift, COALESCE(SUM(CASE event_type WHEN 'cash_out' THEN amount "
                       "WHEN 'cash_in' THEN -amount ELSE 0 END), 0) AS net, COUNT(*) AS n FROM cash_drawer_events "
                       "WHERE reference_type = 'expense' AND reference_id = $1"),
        {expenseId});
    if (!row || row->integer(u"n") == 0)
        return std::nullopt;
    return DrawerShare{row->integer(u"shift"), amounts::cents(row->number(u"net"))};
}

// The fields updateExpense can change, in the form the audit log keeps. A new editable column must
// be added here too, or changes to it go unlogged. The amount is rounded so that a stray fraction
// in the stored number does not show up as a change.
QJsonObject fieldsOf(const SqlRow& e)
{
    return QJsonObject{{QStringLiteral("category_id"), e.integer(u"category_id")},
                       {QStringLiteral("description"), e.text(u"description")},
                       {QStringLiteral("amount"), amounts::round(e.number(u"amount"))},
                       {QStringLiteral("expense_date"), e.text(u"expense_date")},
                       {QStringLiteral("payment_method"), e.text(u"payment_method")},
                       {QStringLiteral("reference_number"), e.text(u"reference_number")},
                       {QStringLiteral("notes"), e.text(u"notes")}};
}

} // namespace

// Must run inside the caller's transaction: reading the last number and storing the next are
// separate statements, and two callers between them could draw the same one.
qint64 ExpenseService::nextNumber(const Database& db)
{
    // Numbers are never issued twice: the last one given out is kept, even after its expense is
    // deleted. A file from before starts after the largest number it holds.
    const qint64 used = db.selectOne(QStringLiteral("SELECT COALESCE(MAX(CAST(SUBSTR(expense_number, 5) AS INTEGER)), "
                                                    "0) AS n FROM expenses WHERE expense_number LIKE 'EXP-%'"))
                            ->integer(u"n");
    const auto kept = db.selectOne(QStringLiteral("SELECT last_value FROM document_sequences WHERE name = 'expense'"));
    // The larger of the two sources wins: with EXP-00041 the highest in the table and 45 kept, the
    // next is 46. With no expenses and no kept value it is 1.
    const qint64 next = std::max(used, kept ? kept->integer(u"last_value") : 0) + 1;
    db.execute(QStringLiteral("INSERT INTO document_sequences (name, last_value) VALUES ('expense', $1) "
                              "ON CONFLICT(name) DO UPDATE SET last_value = excluded.last_value"),
               {next});
    return next;
}

// Posts the difference between what an expense had taken and what it should have taken. A positive
// backCents returns cash to the drawer, a negative one takes more out.
void ExpenseService::moveDrawer(
    const Database& db, qint64 actorId, const SqlRow& expense, qint64 backCents, const QString& why)
{
    // Leaving before the shift is looked at lets a change that moves no cash, such as new notes,
    // go through after the shift has closed.
    if (backCents == 0)
        return;
    const auto share = drawerShare(db, expense.integer(u"id"));
    if (!share)
        return;
    const auto shift = db.selectOne(QStringLiteral("SELECT status FROM shifts WHERE id = $1"), {share->shiftId});
    // This throw also abandons the caller's update or delete, so the expense and a closed shift's
    // ledger cannot come to disagree.
    if (!shift || shift->text(u"status") != QLatin1String("open"))
        throw Error(QStringLiteral("%1 was paid from the drawer of a shift that has closed: its cash can no longer "
                                   "change. Record a new expense or a cash movement instead.")
                        .arg(expense.text(u"expense_number")),
                    ErrorKind::Conflict);
    const qint64 balance = amounts::cents(m_shifts.getCurrentBalance(share->shiftId));
    const bool in = backCents > 0;
    // The event's amount is always positive and its type gives the direction, which is what
    // drawerShare counts on when it sums; only the balance uses the signed figure. Cutting an
    // expense from 120.50 to 100.00 gives backCents 2050: a cash_in of 20.50, taking a balance of
    // 379.50 to 400.00.
    m_shifts.recordEvent(DrawerEvent{share->shiftId, in ? QStringLiteral("cash_in") : QStringLiteral("cash_out"),
                                     amounts::fromCents(std::abs(backCents)), amounts::fromCents(balance + backCents),
                                     actorId, QStringLiteral("%1 (%2)").arg(why, expense.text(u"expense_number")),
                                     expense.integer(u"id"), QStringLiteral("expense")});
}

// Changes only the columns named in the map, each checked as for a new expense; keys it does not
// know are ignored. Column names in the SQL come from the literals below and never from the map,
// while the values are bound.
void ExpenseService::updateExpense(qint64 actorId, qint64 id, const QVariantMap& changes)
{
    QStringList sets;
    QVariantList values;
    // Adds one assignment whose placeholder number is the value's place in the list, so the value
    // must be appended first.
    auto set = [&](const char* column, const QVariant& value) {
        values.append(value);
        sets << QStringLiteral("%1 = $%2").arg(QLatin1String(column)).arg(values.size());
    };
    const Database db = m_connection.get();
    db.transaction([&] {
        requireManage(actorId);
        const auto before = db.selectOne(kSelect + QStringLiteral(" WHERE e.id = $1"), {id});
        if (!before)
            throw Error(QStringLiteral("Expense not found"), ErrorKind::NotFound);
        if (changes.contains(QStringLiteral("category_id"))) {
            const qint64 category = changes.value(QStringLiteral("category_id")).toLongLong();
            // An expense keeps its own category even after that category was removed.
            if (category != before->integer(u"category_id"))
                requireCategory(db, category);
            set("category_id", category);
        }
        if (changes.contains(QStringLiteral("description")))
            set("description", requiredDescription(changes.value(QStringLiteral("description")).toString()));
        if (changes.contains(QStringLiteral("amount")))
            set("amount", validAmount(changes.value(QStringLiteral("amount"))));
        if (changes.contains(QStringLiteral("expense_date")))
            set("expense_date", validDate(changes.value(QStringLiteral("expense_date")).toString()));
        if (changes.contains(QStringLiteral("payment_method")))
            set("payment_method", validMethod(changes.value(QStringLiteral("payment_method")).toString()));
        if (changes.contains(QStringLiteral("reference_number")))
            set("reference_number", changes.value(QStringLiteral("reference_number")).toString().trimmed());
        if (changes.contains(QStringLiteral("notes")))
            set("notes", changes.value(QStringLiteral("notes")).toString().trimmed());
        // With nothing to set, the UPDATE would have an empty SET clause and fail.
        if (sets.isEmpty())
            return;
        // The id goes in last, so it takes the number after the columns: two changed columns use
        // $1 and $2, and the id $3.
        values.append(id);
        db.execute(QStringLiteral("UPDATE expenses SET %1 WHERE id = $%2")
                       .arg(sets.join(QStringLiteral(", ")))
                       .arg(values.size()),
                   values);
        // Read again so that the drawer and the audit entry work from what was stored, after
        // trimming and rounding.
        const SqlRow after = *db.selectOne(kSelect + QStringLiteral(" WHERE e.id = $1"), {id});
        // The drawer follows: what this expense has out of it now against what it should.
        if (const auto share = drawerShare(db, id)) {
            // An expense no longer paid in cash should have nothing out, so its whole share goes
            // back. If 12050 cents are out and the amount is now 150.00, the difference is 12050 -
            // 15000 = -2950, and a further 29.50 leaves the drawer. One that never touched a
            // drawer is not given one here, even when its method becomes cash.
            const bool cash = after.text(u"payment_method") == QLatin1String("cash");
            const qint64 should = cash ? amounts::cents(after.number(u"amount")) : 0;
            moveDrawer(db, actorId, after, share->cents - should, QStringLiteral("Expense changed"));
        }
        QJsonObject was = fieldsOf(*before), now = fieldsOf(after);
        // keys() answers a separate list, so entries can be removed while looping. What stays in
        // the two objects is only the fields that differ.
        for (const QString& key : was.keys())
            if (was.value(key) == now.value(key)) {
                was.remove(key);
                now.remove(key);
            }
        // Both objects start with the same keys and lose them in pairs, so an empty one means
        // nothing changed, and saving the same values leaves no audit entry.
        if (was.isEmpty())
            return;
        m_audit.logWithin(
            db, AuditEntry{actorId, QStringLiteral("expense:updated"), QStringLiteral("expense"), id,
                           QStringLiteral("%1 changed: %2").arg(after.text(u"expense_number"), was.keys().join(u", ")),
                           QString::fromUtf8(QJsonDocument(was).toJson(QJsonDocument::Compact)),
                           QString::fromUtf8(QJsonDocument(now).toJson(QJsonDocument::Compact))});
    });
}

// Removes the row but not its drawer events, which stay in the ledger and net to 0 once the cash
// is returned. If the expense still has cash out of a shift that has closed, moveDrawer throws and
// the expense is kept.
void ExpenseService::deleteExpense(qint64 actorId, qint64 id)
{
    const Database db = m_connection.get();
    db.transaction([&] {
        requireManage(actorId);
        const auto before = db.selectOne(kSelect + QStringLiteral(" WHERE e.id = $1"), {id});
        if (!before)
            throw Error(QStringLiteral("Expense not found"), ErrorKind::NotFound);
        // The cash it took goes back into the drawer it came from.
        if (const auto share = drawerShare(db, id))
            moveDrawer(db, actorId, *before, share->cents, QStringLiteral("Expense deleted"));
        db.execute(QStringLiteral("DELETE FROM expenses WHERE id = $1"), {id});
        // The row is gone after this, so its former fields are written out in full with the entry.
        m_audit.logWithin(
            db, AuditEntry{actorId, QStringLiteral("expense:deleted"), QStringLiteral("expense"), id,
                           QStringLiteral("Deleted %1 — %2 (%3)")
                               .arg(before->text(u"expense_number"))
                               .arg(amounts::round(before->number(u"amount")), 0, 'f', 2)
                               .arg(before->text(u"description")),
                           QString::fromUtf8(QJsonDocument(fieldsOf(*before)).toJson(QJsonDocument::Compact))});
    });
}

// One WHERE clause and one list of values serve all three queries, so the total and both
// breakdowns cover the same dates. Both ends are included, and an empty end leaves that side open.
ExpenseSummary ExpenseService::getExpenseSummary(const QString& from, const QString& to)
{
    QString where = QStringLiteral(" WHERE 1 = 1");
    QVariantList values;
    if (!from.isEmpty()) {
        values << from;
        where += QStringLiteral(" AND e.expense_date >= $%1").arg(values.size());
    }
    if (!to.isEmpty()) {
        values << to;
        where += QStringLiteral(" AND e.expense_date <= $%1").arg(values.size());
    }
    const Database db = m_connection.get();
    ExpenseSummary s;
    // This aggregate answers one row even with no expenses, which makes the dereference valid;
    // COALESCE turns the null sum of no rows into 0.
    const SqlRow all = *db.selectOne(
        QStringLiteral("SELECT COALESCE(SUM(e.amount), 0) AS total, COUNT(*) AS n FROM expenses e") + where, values);
    s.total = all.number(u"total");
    s.count = all.integer(u"n");
    // Grouped by category id. The join does not look at is_active, so removed categories keep
    // their own line, and only expenses without a matching category row read "Uncategorised".
    for (const SqlRow& r :
         db.select(QStringLiteral("SELECT COALESCE(c.name, 'Uncategorised') AS name, SUM(e.amount) AS total, COUNT(*) "
                                  "AS n FROM expenses e LEFT JOIN expense_categories c ON c.id = e.category_id") +
                       where + QStringLiteral(" GROUP BY e.category_id ORDER BY total DESC, name"),
                   values))
        s.by_category.append(ExpenseGroup{r.text(u"name"), r.number(u"total"), r.integer(u"n")});
    // The name here is the stored code, such as mobile_money; methodLabel gives the wording for
    // display.
    for (const SqlRow& r :
         db.select(QStringLiteral("SELECT e.payment_method AS name, SUM(e.amount) AS total, COUNT(*) AS n FROM "
                                  "expenses e") +
                       where + QStringLiteral(" GROUP BY e.payment_method ORDER BY total DESC, name"),
                   values))
        s.by_payment_method.append(ExpenseGroup{r.text(u"name"), r.number(u"total"), r.integer(u"n")});
    return s;
}

} // namespace kovira
