#pragma once

#include "app/ui/widgets/modal_dialog.h"
#include "host/sql_value.h"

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
    DeleteExpenseDialog(ScreenContext& context, const SqlRow& expense);

signals:
    void deleted();

private:
    ScreenContext& m_context;
    SqlRow m_expense;
};

} // namespace kovira
