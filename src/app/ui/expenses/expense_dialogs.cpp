/*
 * Two dialogs for expense upkeep: one lists, adds and removes expense categories, the other
 * confirms and deletes a single expense. Both call the expense service with the current user's id
 * inside a guard that turns a failure into a message, and they emit their signal only after the
 * service call succeeded. The category dialog redraws its list from the service after each change
 * instead of patching the rows.
 */
#include "app/ui/expenses/expense_dialogs.h"

#include "app/expenses/expense_service.h"
#include "app/ui/widgets/form_helpers.h"
#include "app/ui/widgets/guard.h"
#include "app/ui/widgets/screen_context.h"
#include "app/ui/widgets/widgets.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QVBoxLayout>

namespace kovira {

ExpenseCategoriesDialog::ExpenseCategoriesDialog(ScreenContext& context)
    : ModalDialog(&context.overlays(), QStringLiteral("🏷 Expense Categories")), m_context(context)
{
    setObjectName(QStringLiteral("expenseCategoriesDialog"));
    QWidget* b = body();
    auto* row = new QHBoxLayout;
    m_name = ui::lineEdit(QStringLiteral("New category name"), QStringLiteral("newExpenseCategory"), b);
    m_description =
        ui::lineEdit(QStringLiteral("Description (optional)"), QStringLiteral("newExpenseCategoryDescription"), b);
    m_add = ui::button(QStringLiteral("Add"), QStringLiteral("addExpenseCategory"), b);
    m_add->setProperty("primary", true);
    row->addWidget(m_name, 2);
    row->addWidget(m_description, 3);
    row->addWidget(m_add);
    bodyLayout()->addLayout(row);
    m_list = new QVBoxLayout;
    bodyLayout()->addLayout(m_list);
    addDoneButton(QStringLiteral("Done"), QStringLiteral("expenseCategoriesDone"));
    // Spaces alone do not count as a name, so the button stays off until there is something left
    // after trimming.
    connect(m_name, &QLineEdit::textChanged, this, [this] { m_add->setEnabled(!m_name->text().trimmed().isEmpty()); });
    connect(m_name, &QLineEdit::returnPressed, this, &ExpenseCategoriesDialog::add);
    connect(m_add, &QPushButton::clicked, this, &ExpenseCategoriesDialog::add);
    // Set by hand because textChanged does not fire for a field that starts out empty.
    m_add->setEnabled(false);
    setFocusProxy(m_name);
    reload();
}

// Rebuilds the rows from the service. The old ones are cleared first, so if loading fails the list
// stays empty.
void ExpenseCategoriesDialog::reload()
{
    ui::clearLayout(m_list);
    const auto categories = m_context.attempt(QStringLiteral("Could not load categories: "),
                                              [this] { return m_context.day().expenses.getExpenseCategories(); });
    if (!categories)
        return;
    for (const ExpenseCategory& c : *categories) {
        auto* line = new QWidget(body());
        line->setObjectName(QStringLiteral("expenseCategoryRow"));
        auto* l = new QHBoxLayout(line);
        l->setContentsMargins(0, 2, 0, 2);
        auto* texts = new QVBoxLayout;
        texts->addWidget(ui::label(c.name, QStringLiteral("lineName"), line));
        if (!c.description.isEmpty())
            texts->addWidget(ui::label(c.description, QStringLiteral("fieldHint"), line));
        l->addLayout(texts, 1);
        auto* remove = ui::button(QStringLiteral("🗑"), QStringLiteral("removeExpenseCategory_%1").arg(c.id), line);
        remove->setToolTip(QStringLiteral("Remove category"));
        remove->setProperty("iconButton", true);
        const qint64 id = c.id;
        // The button carries only the category id. A failed removal returns before the reload,
        // leaving the row in place and changed() unsent.
        connect(remove, &QPushButton::clicked, this, [this, id] {
            if (!ui::guardedValue(
                    QStringLiteral("expense categories"),
                    [&] {
                        m_context.day().expenses.deleteExpenseCategory(m_context.user().userId, id);
                        // The guard hands back what this function returns and the caller tests it,
                        // so true stands for success.
                        return true;
                    },
                    [this](const ui::Failure& f) {
                        m_context.toast(QStringLiteral("Failed to remove category: ") + f.words(), f.tone());
                    }))
                return;
            reload();
            m_context.toast(QStringLiteral("Category removed"), QStringLiteral("success"));
            emit changed();
        });
        l->addWidget(remove);
        m_list->addWidget(line);
    }
}

// Reached from both the button and the Enter key. A successful add redraws the list before the
// toast and changed().
void ExpenseCategoriesDialog::add()
{
    // Both texts are copied before the fields are cleared below; the copies go to the service and
    // into the toast.
    const QString name = m_name->text().trimmed();
    const QString description = m_description->text().trimmed();
    // Enter in the name field still fires while the button is disabled, so its state is checked
    // here as well.
    if (name.isEmpty() || !m_add->isEnabled())
        return;
    // The button goes off before the service call, so the same entry is not added twice. Typing
    // the next name turns it on again through textChanged.
    m_add->setEnabled(false);
    m_name->clear();
    m_description->clear();
    if (!ui::guardedValue(
            QStringLiteral("expense categories"),
            [&] {
                m_context.day().expenses.addExpenseCategory(m_context.user().userId, name, description);
                return true;
            },
            [this](const ui::Failure& f) {
                m_context.toast(QStringLiteral("Failed to add category: ") + f.words(), f.tone());
            }))
        return;
    reload();
    m_context.toast(QStringLiteral("Category \"%1\" added").arg(name), QStringLiteral("success"));
    emit changed();
}

// Keeps its own copy of the expense, so the confirm handler does not depend on the caller's
// object. Shows the number, amount and description first, so the user can tell which expense is
// meant.
DeleteExpenseDialog::DeleteExpenseDialog(ScreenContext& context, const Expense& expense)
    : ModalDialog(&context.overlays(), QStringLiteral("Delete Expense"), Size::Small), m_context(context),
      m_expense(expense)
{
    setObjectName(QStringLiteral("deleteExpenseDialog"));
    QWidget* b = body();
    auto* question =
        ui::label(QStringLiteral("Delete \"%1\"?").arg(expense.expense_number), QStringLiteral("voidQuestion"), b);
    bodyLayout()->addWidget(question);
    auto* what = ui::label(context.moneyFormatter()(expense.amount) + QStringLiteral(" — ") + expense.description,
                           QStringLiteral("deleteExpenseWhat"), b);
    what->setWordWrap(true);
    bodyLayout()->addWidget(what);
    auto* warning = ui::label(QStringLiteral("This cannot be undone. Note: if this was a cash expense, the cash drawer "
                                             "event will remain in the shift log."),
                              QStringLiteral("voidText"), b);
    warning->setWordWrap(true);
    bodyLayout()->addWidget(warning);
    auto [cancel, confirm] =
        addButtons(QStringLiteral("Yes, Delete"), QStringLiteral("confirmDeleteExpense"), "danger");
    // The init captures are needed because cancel and confirm are structured bindings, which C++17
    // does not let a lambda capture by plain name.
    connect(confirm, &QPushButton::clicked, this, [this, cancel = cancel, confirm = confirm] {
        confirm->setText(QStringLiteral("Deleting…"));
        confirm->setEnabled(false);
        cancel->setEnabled(false);
        const bool ok = m_context.guard(QStringLiteral("Failed to delete: "), [this] {
            m_context.day().expenses.deleteExpense(m_context.user().userId, m_expense.id);
        });
        // The buttons are restored before the result is checked, so after a failure the dialog
        // stays open and the user can try again or cancel.
        confirm->setText(QStringLiteral("Yes, Delete"));
        confirm->setEnabled(true);
        cancel->setEnabled(true);
        if (!ok)
            return;
        m_context.toast(QStringLiteral("Expense deleted"), QStringLiteral("success"));
        close();
        emit deleted();
    });
}

} // namespace kovira
