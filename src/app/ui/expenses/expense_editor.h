#pragma once

#include "app/expenses/expense_service.h"
#include "app/ui/widgets/modal_dialog.h"

#include <optional>

class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;

namespace kovira {

class AmountInput;
class ScreenContext;

// "+ New Expense" or "Edit — {expense_number}". Save is enabled only for a description, an
// amount above 0 and a category; a cash expense added while a shift is open says it will leave
// the drawer.
class ExpenseEditor : public ModalDialog
{
    Q_OBJECT
public:
    // `expense`: the one to edit, none to add. `openShift`: the shift whose drawer cash leaves.
    ExpenseEditor(ScreenContext& context,
                  const QList<ExpenseCategory>& categories,
                  std::optional<Expense> expense,
                  std::optional<qint64> openShift);

signals:
    void saved();

private:
    void setMethod(const QString& method);
    void refresh();
    void save();

    ScreenContext& m_context;
    std::optional<Expense> m_expense;
    std::optional<qint64> m_shift;
    QString m_method;
    QLineEdit* m_description;
    QLineEdit* m_amount;
    AmountInput* m_amountInput;
    QComboBox* m_category;
    QDateEdit* m_date;
    QList<QPushButton*> m_methods;
    QLabel* m_referenceLabel;
    QLineEdit* m_reference;
    QLineEdit* m_notes;
    QLabel* m_cashNote;
    QPushButton* m_cancel;
    QPushButton* m_save;
};

} // namespace kovira
