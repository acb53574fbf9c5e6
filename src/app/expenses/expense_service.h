#pragma once

#include "app/data/connection.h"

#include <QDate>
#include <QVariantMap>

#include <optional>

namespace kovira {

class Access;
class AuditService;
class ShiftService;

struct ExpenseCategory
{
    qint64 id = 0;
    QString name;
    QString description;
};

// An expense with its category's name (kept when the category is removed) and its author's.
struct Expense
{
    qint64 id = 0;
    QString expense_number;
    qint64 category_id = 0;
    QString category_name;
    QString description;
    double amount = 0;
    QString expense_date; // YYYY-MM-DD
    QString payment_method;
    QString reference_number;
    QString notes;
    qint64 created_by = 0;
    QString created_by_name;
    QString created_at; // as stored (UTC)

    static Expense fromRow(const SqlRow& row);
};

struct ExpenseFilter
{
    QString from; // expense_date on or after (YYYY-MM-DD); empty: no bound
    QString to;   // ... on or before
    std::optional<qint64> category_id;
    std::optional<int> limit;
};

struct NewExpense
{
    qint64 category_id = 0;
    QString description;
    double amount = 0;
    QString expense_date; // YYYY-MM-DD; empty: today's local date
    QString payment_method = QStringLiteral("cash");
    QString reference_number;
    QString notes;
    qint64 created_by = 0;
    std::optional<qint64> shift_id; // the open shift, whose drawer a cash expense leaves
};

struct ExpenseGroup
{
    QString name; // category name ("Uncategorised" when missing) or payment method
    double total = 0;
    qint64 count = 0;
};

struct ExpenseSummary
{
    double total = 0;
    qint64 count = 0;
    QList<ExpenseGroup> by_category;
    QList<ExpenseGroup> by_payment_method;
};

// The shop's running costs. Changes are checked for expenses:manage and for their rules before
// anything is written; a cash expense and its drawer cash-out are one transaction.
class ExpenseService
{
public:
    ExpenseService(ConnectionAccessor& connection, ShiftService& shifts, AuditService& audit, Access& access);

    static const QStringList& paymentMethods(); // cash, mobile_money, card, bank_transfer
    static QString methodLabel(const QString& method);
    // "EXP-" and at least five digits.
    static QString expenseNumber(qint64 sequence);

    QList<ExpenseCategory> getExpenseCategories();
    void addExpenseCategory(qint64 actorId, const QString& name, const QString& description = {});
    void deleteExpenseCategory(qint64 actorId, qint64 id);

    QList<Expense> getExpenses(const ExpenseFilter& filter = {});
    Expense addExpense(const NewExpense& input);
    // Sets the columns present in `changes` (category_id, description, amount, expense_date,
    // payment_method, reference_number, notes), audited old → new. A cash expense paid from a
    // drawer moves that drawer by the difference (its shift must still be open).
    void updateExpense(qint64 actorId, qint64 id, const QVariantMap& changes);
    // Deletes the row, audited; the cash it took goes back to its drawer (its shift must still be
    // open). Its number is never issued again.
    void deleteExpense(qint64 actorId, qint64 id);
    ExpenseSummary getExpenseSummary(const QString& from = {}, const QString& to = {});

private:
    void requireManage(qint64 actorId);
    qint64 nextNumber(const Database& db);
    // Gives `backCents` (negative: takes) to the drawer the expense was paid from.
    void moveDrawer(const Database& db, qint64 actorId, const SqlRow& expense, qint64 backCents, const QString& why);

    ConnectionAccessor& m_connection;
    ShiftService& m_shifts;
    AuditService& m_audit;
    Access& m_access;
};

} // namespace kovira
