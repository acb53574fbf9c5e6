#pragma once

#include "app/expenses/expense_service.h"
#include "app/ui/widgets/modal_dialog.h"

class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace kovira {

class ScreenContext;

// "🏷 Expense Categories": add one, remove one, Done.
class ExpenseCategoriesDialog : public ModalDialog
{
    Q_OBJECT
public:
    explicit ExpenseCategoriesDialog(ScreenContext& context);

signals:
    void changed();

private:
    void reload();
    void add();

    ScreenContext& m_context;
    QLineEdit* m_name;
    QLineEdit* m_description;
    QPushButton* m_add;
    QVBoxLayout* m_list;
};

// "Delete Expense": the number, amount and description, and what deleting leaves in place.
class DeleteExpenseDialog : public ModalDialog
{
    Q_OBJECT
public:
    DeleteExpenseDialog(ScreenContext& context, const Expense& expense);

signals:
    void deleted();

private:
    ScreenContext& m_context;
    Expense m_expense;
};

} // namespace kovira
