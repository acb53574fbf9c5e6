#pragma once

#include "app/expenses/expense_service.h"

#include <QWidget>

#include <functional>

class QComboBox;
class QDateEdit;
class QHBoxLayout;
class QLabel;
class QStackedWidget;
class QTableWidget;

namespace kovira {

class ScreenContext;
class ShiftContext;

// The shop's running costs for a period: the period's total and its three largest categories,
// the list (by category when filtered) and, for those who may, adding, editing and deleting.
class ExpensesScreen : public QWidget
{
    Q_OBJECT
public:
    ExpensesScreen(ScreenContext& context, ShiftContext& shifts, QWidget* parent = nullptr);

    void reload();
    void setPeriod(const QDate& from, const QDate& to);
    void openEditor(std::optional<Expense> expense = std::nullopt);
    const QList<Expense>& expenses() const { return m_expenses; }

signals:
    void listShown();

private:
    struct Loaded
    {
        QList<Expense> expenses;
        QList<ExpenseCategory> categories;
        ExpenseSummary summary;
    };
    void showLoaded(const Loaded& loaded);
    void openCategories();
    void confirmDelete(const Expense& expense);

    ScreenContext& m_context;
    ShiftContext& m_shifts;
    std::function<QString(const QVariant&)> m_money;
    bool m_manage;
    int m_loads = 0;
    QList<Expense> m_expenses;
    QList<ExpenseCategory> m_categories;
    QHBoxLayout* m_cards;
    QDateEdit* m_from;
    QDateEdit* m_to;
    QComboBox* m_category;
    QStackedWidget* m_stack;
    QWidget* m_loading;
    QWidget* m_empty;
    QWidget* m_list;
    QTableWidget* m_table;
    QLabel* m_footerCount;
    QLabel* m_footerTotal;
};

} // namespace kovira
