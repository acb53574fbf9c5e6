/*
 * Shows the expenses of a chosen period as summary cards, a table and a footer total, and opens
 * the dialogs that change them. A new date or category calls reload(), which fetches the rows,
 * categories and summary in one asynchronous task and hands them to showLoaded() as a single
 * snapshot. The dialogs never touch the table: their signals lead back to reload(), so what is on
 * screen comes from the service. m_loads numbers the requests, and only the answer to the newest
 * one is shown.
 */
#include "app/ui/expenses/expenses_screen.h"

#include "app/common/async.h"
#include "app/common/day_range.h"
#include "app/ui/expenses/expense_dialogs.h"
#include "app/ui/expenses/expense_editor.h"
#include "app/ui/widgets/report_widgets.h"
#include "app/ui/widgets/screen_context.h"
#include "app/ui/widgets/shift_context.h"
#include "app/ui/widgets/widgets.h"

#include <QComboBox>
#include <QDateEdit>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLocale>
#include <QStackedWidget>
#include <QTableWidget>
#include <QVBoxLayout>

namespace kovira {

namespace w = reports::widgets;

namespace {

// Gives "1 expense", but "0 expenses" and "5 expenses". It suits only words whose plural is a
// plain added "s".
QString plural(qint64 n, const QString& word)
{
    return QStringLiteral("%1 %2%3").arg(n).arg(word, n == 1 ? QString() : QStringLiteral("s"));
}

// "5 Mar 2026": English month names whatever the system's language.
QString shortDate(const QString& isoDate)
{
    const QDate d = QDate::fromString(isoDate, Qt::ISODate);
    // Text that does not parse as an ISO date is shown unchanged rather than as an empty cell.
    return d.isValid() ? QLocale::c().toString(d, QStringLiteral("d MMM yyyy")) : isoDate;
}

} // namespace

// The right to manage expenses is read once, here. The buttons and the extra table columns are
// built from it, so a later change of rights does not reach a screen that already exists.
ExpensesScreen::ExpensesScreen(ScreenContext& context, ShiftContext& shifts, QWidget* parent)
    : QWidget(parent), m_context(context), m_shifts(shifts), m_money(context.moneyFormatter()),
      m_manage(context.can(QStringLiteral("expenses:manage")))
{
    setObjectName(QStringLiteral("screen_expenses"));
    auto* outer = new QVBoxLayout(this);

    auto* head = new QHBoxLayout;
    auto* titles = new QVBoxLayout;
    titles->addWidget(ui::label(QStringLiteral("Expenses"), QStringLiteral("reportTitle"), this));
    titles->addWidget(ui::label(QStringLiteral("Track business costs. Cash expenses are automatically recorded against "
                                               "the open shift drawer."),
                                QStringLiteral("reportSubtitle"), this));
    head->addLayout(titles, 1);
    if (m_manage) {
        auto* categories = ui::button(QStringLiteral("Categories"), QStringLiteral("expenseCategoriesButton"), this);
        connect(categories, &QPushButton::clicked, this, &ExpensesScreen::openCategories);
        head->addWidget(categories);
        auto* add = ui::button(QStringLiteral("Add Expense"), QStringLiteral("addExpenseButton"), this);
        add->setProperty("primary", true);
        // The lambda drops the bool that clicked() carries and lets openEditor() use its default,
        // an empty expense, which means adding.
        connect(add, &QPushButton::clicked, this, [this] { openEditor(); });
        head->addWidget(add);
    }
    outer->addLayout(head);

    m_cards = new QHBoxLayout;
    outer->addLayout(m_cards);

    QVBoxLayout* layout = nullptr;
    QFrame* card = ui::card(this, &layout);
    outer->addWidget(card, 1);
    auto* filters = new QHBoxLayout;
    const QDate today = days::today();
    filters->addWidget(ui::label(QStringLiteral("From"), QStringLiteral("fieldLabel"), card));
    // The period starts as the current month so far: opened on 5 March, it runs from 1 to 5 March.
    m_from = w::dateField(card, QStringLiteral("expensesFrom"), QDate(today.year(), today.month(), 1));
    filters->addWidget(m_from);
    filters->addWidget(ui::label(QStringLiteral("To"), QStringLiteral("fieldLabel"), card));
    m_to = w::dateField(card, QStringLiteral("expensesTo"), today);
    filters->addWidget(m_to);
    filters->addWidget(ui::label(QStringLiteral("Category"), QStringLiteral("fieldLabel"), card));
    m_category = new QComboBox(card);
    m_category->setObjectName(QStringLiteral("expensesCategory"));
    // The invalid QVariant marks "no filter": reload() sets category_id only when the entry's data
    // is valid.
    m_category->addItem(QStringLiteral("All categories"), QVariant());
    m_category->setMinimumWidth(170);
    filters->addWidget(m_category);
    auto* todayButton = ui::button(QStringLiteral("Today"), QStringLiteral("expensesToday"), card);
    // The date is asked for at each click, so a screen left open past midnight moves on to the new
    // day.
    connect(todayButton, &QPushButton::clicked, this, [this] { setPeriod(days::today(), days::today()); });
    filters->addWidget(todayButton);
    auto* month = ui::button(QStringLiteral("This month"), QStringLiteral("expensesThisMonth"), card);
    connect(month, &QPushButton::clicked, this, [this] {
        const QDate t = days::today();
        setPeriod(QDate(t.year(), t.month(), 1), t);
    });
    filters->addWidget(month);
    filters->addStretch();
    layout->addLayout(filters);

    // One page shows at a time: reload() switches to m_loading, and showLoaded() then picks
    // m_empty or m_list.
    m_stack = new QStackedWidget(card);
    layout->addWidget(m_stack, 1);
    m_loading = w::notice(m_stack, QStringLiteral("expensesLoading"), QStringLiteral("Loading…"));
    m_stack->addWidget(m_loading);
    m_empty = new QWidget(m_stack);
    auto* empty = new QVBoxLayout(m_empty);
    empty->addStretch();
    auto* heading =
        ui::label(QStringLiteral("No expenses in this period"), QStringLiteral("expensesEmptyTitle"), m_empty);
    heading->setAlignment(Qt::AlignCenter);
    empty->addWidget(heading);
    auto* hint = w::notice(m_empty, QStringLiteral("expensesEmptyHint"),
                           m_manage ? QStringLiteral("Add your first expense to start tracking costs.")
                                    : QStringLiteral("No expenses recorded for the selected period."));
    empty->addWidget(hint);
    if (m_manage) {
        auto* add = ui::button(QStringLiteral("Add Expense"), QStringLiteral("addFirstExpense"), m_empty);
        add->setProperty("primary", true);
        connect(add, &QPushButton::clicked, this, [this] { openEditor(); });
        empty->addWidget(add, 0, Qt::AlignCenter);
    }
    empty->addStretch();
    m_stack->addWidget(m_empty);

    m_list = new QWidget(m_stack);
    auto* list = new QVBoxLayout(m_list);
    list->setContentsMargins(0, 0, 0, 0);
    QStringList headers = {QStringLiteral("Ref"),      QStringLiteral("Date"),   QStringLiteral("Description"),
                           QStringLiteral("Category"), QStringLiteral("Method"), QStringLiteral("Amount")};
    // Two untitled columns, 6 and 7, for the edit and delete buttons. showLoaded() fills them
    // under the same condition, and the two checks must agree.
    if (m_manage)
        headers << QString() << QString();
    m_table = w::table(m_list, QStringLiteral("expensesTable"), headers, 2);
    list->addWidget(m_table, 1);
    auto* footer = new QHBoxLayout;
    m_footerCount = ui::label(QString(), QStringLiteral("expensesFooterCount"), m_list);
    m_footerTotal = ui::label(QString(), QStringLiteral("expensesFooterTotal"), m_list);
    m_footerCount->setProperty("reportHighlight", true);
    m_footerTotal->setProperty("reportHighlight", true);
    footer->addWidget(m_footerCount, 1);
    footer->addWidget(m_footerTotal);
    list->addLayout(footer);
    m_stack->addWidget(m_list);

    // Connected last, so that setting the start values triggers nothing and reload() finds the
    // stack and its pages already built.
    connect(m_from, &QDateEdit::dateChanged, this, &ExpensesScreen::reload);
    connect(m_to, &QDateEdit::dateChanged, this, &ExpensesScreen::reload);
    connect(m_category, &QComboBox::currentIndexChanged, this, &ExpensesScreen::reload);
    reload();
}

// Changes both ends of the period with a single load. Without the blockers each setDate() that
// changes a date would start its own, the first for a mix of the new start and the old end. The
// explicit reload() also runs when the dates were already the same.
void ExpensesScreen::setPeriod(const QDate& from, const QDate& to)
{
    const QSignalBlocker a(m_from), b(m_to);
    m_from->setDate(from);
    m_to->setDate(to);
    reload();
}

// Starts a load for what the filter fields say now. Until the answer arrives, expenses() still
// returns the rows of the previous load.
void ExpensesScreen::reload()
{
    // Answers can arrive out of order. If changing From starts load 4 and changing To starts load
    // 5, the answer to 4 no longer equals m_loads and is dropped, whether it comes before or after
    // 5.
    const int load = ++m_loads;
    m_stack->setCurrentWidget(m_loading);
    // The task gets only this pointer and a copy of the filter, so it reads no widget. The service
    // has to outlive the task.
    ExpenseService* expenses = &m_context.day().expenses;
    ExpenseFilter filter;
    filter.from = m_from->date().toString(Qt::ISODate);
    filter.to = m_to->date().toString(Qt::ISODate);
    if (m_category->currentData().isValid())
        filter.category_id = m_category->currentData().toLongLong();
    runAsync(
        this,
        [expenses, filter] {
            // The summary covers the period whatever the category: the "Total This Period" card.
            return Loaded{expenses->getExpenses(filter), expenses->getExpenseCategories(),
                          expenses->getExpenseSummary(filter.from, filter.to)};
        },
        [this, load](const Outcome<Loaded>& o) {
            if (load != m_loads)
                return;
            if (!o.ok()) {
                m_context.toast(QStringLiteral("Could not load expenses: ") + o.error, QStringLiteral("error"));
                return;
            }
            // listShown() follows only when the newest load has succeeded and the page is filled.
            showLoaded(*o.value);
            emit listShown();
        });
}

// Redraws the category list, cards, rows and footer from one snapshot. The lists are copied into
// members first because openEditor() later offers m_categories and expenses() exposes the rows.
void ExpensesScreen::showLoaded(const Loaded& loaded)
{
    m_expenses = loaded.expenses;
    m_categories = loaded.categories;

    // The category list follows the active categories; the chosen one stays chosen.
    const QVariant chosen = m_category->currentData();
    {
        // Clearing and refilling the box changes its current index, and that signal is connected
        // to reload(). Without the blocker each finished load could start the next one.
        const QSignalBlocker block(m_category);
        m_category->clear();
        m_category->addItem(QStringLiteral("All categories"), QVariant());
        for (const ExpenseCategory& c : m_categories)
            m_category->addItem(c.name, c.id);
        // `chosen` was read before the box was cleared. If that category is no longer in the list,
        // findData() gives -1 and std::max turns it into 0, the "All categories" entry.
        const int at = chosen.isValid() ? m_category->findData(chosen) : 0;
        m_category->setCurrentIndex(std::max(0, at));
    }

    // The number of category cards differs between loads, so the row is emptied and built again.
    ui::clearLayout(m_cards);
    QLabel* countLine = nullptr;
    w::tile(this, m_cards, QStringLiteral("Total This Period"), QStringLiteral("expensesTotal"), &countLine)
        ->setText(m_money(loaded.summary.total));
    countLine->setText(plural(loaded.summary.count, QStringLiteral("expense")));
    // Takes the groups in the order the summary gives them. Two groups make two cards, and none
    // leaves just the total. std::min needs both arguments in one type, hence the explicit
    // qsizetype next to the literal 3.
    for (int i = 0; i < std::min<qsizetype>(3, loaded.summary.by_category.size()); ++i) {
        const ExpenseGroup& g = loaded.summary.by_category.at(i);
        QLabel* sub = nullptr;
        w::tile(this, m_cards, g.name, QStringLiteral("expensesCategoryTotal_%1").arg(i), &sub)
            ->setText(m_money(g.total));
        sub->setText(plural(g.count, QStringLiteral("expense")));
    }

    m_table->clearContents();
    m_table->setRowCount(int(m_expenses.size()));
    // Adds up the listed rows, so the footer follows the category filter while the first card does
    // not. With 100 for rent and 40 for power in the period, filtering on power shows 140 on the
    // card and 40 in the footer.
    double sum = 0;
    for (int r = 0; r < m_expenses.size(); ++r) {
        const Expense& e = m_expenses.at(r);
        sum += e.amount;
        QString description = e.description;
        if (!e.notes.isEmpty())
            description += u'\n' + e.notes;
        if (!e.reference_number.isEmpty())
            description += QStringLiteral("\nRef: ") + e.reference_number;
        m_table->setItem(r, 0, w::item(e.expense_number));
        m_table->setItem(r, 1, w::item(shortDate(e.expense_date)));
        m_table->setItem(r, 2, w::item(description));
        m_table->setItem(r, 3, w::item(e.category_name.isEmpty() ? QStringLiteral("—") : e.category_name));
        m_table->setItem(r, 4, w::item(ExpenseService::methodLabel(e.payment_method)));
        m_table->setItem(r, 5, w::item(m_money(e.amount)));
        if (m_manage) {
            auto* edit = ui::button(QStringLiteral("✏️"), QStringLiteral("editExpense_%1").arg(e.id));
            edit->setToolTip(QStringLiteral("Edit"));
            edit->setProperty("iconButton", true);
            // The lambda keeps its own copy of the expense, because `e` refers into m_expenses,
            // which the next load replaces.
            connect(edit, &QPushButton::clicked, this, [this, e] { openEditor(e); });
            m_table->setCellWidget(r, 6, edit);
            auto* remove = ui::button(QStringLiteral("🗑"), QStringLiteral("deleteExpense_%1").arg(e.id));
            remove->setToolTip(QStringLiteral("Delete"));
            remove->setProperty("iconButton", true);
            connect(remove, &QPushButton::clicked, this, [this, e] { confirmDelete(e); });
            m_table->setCellWidget(r, 7, remove);
        }
    }
    // Has to come after the rows are filled: notes and a reference add lines below the
    // description.
    m_table->resizeRowsToContents();
    m_footerCount->setText(QStringLiteral("Total (%1)").arg(plural(m_expenses.size(), QStringLiteral("expense"))));
    m_footerTotal->setText(m_money(sum));
    m_stack->setCurrentWidget(m_expenses.isEmpty() ? m_empty : m_list);
}

// Opens the editor for the given expense, or for a new one when it is empty. The method is public,
// so the permission is checked here too and not only by leaving out the buttons.
void ExpensesScreen::openEditor(std::optional<Expense> expense)
{
    if (!m_manage)
        return;
    // Taken at the moment of opening. The editor keeps this id and does not follow a later change
    // of the active shift.
    std::optional<qint64> shift;
    if (m_shifts.activeShift())
        shift = m_shifts.activeShift()->id;
    // If the fallback read fails too, the list stays empty. A new expense then cannot be saved,
    // while an edit still gets its own category appended by the editor.
    QList<ExpenseCategory> categories = m_categories;
    if (categories.isEmpty()) // opened before the list arrived
        categories = m_context
                         .attempt(QStringLiteral("Could not load categories: "),
                                  [this] { return m_context.day().expenses.getExpenseCategories(); })
                         .value_or(QList<ExpenseCategory>{});
    auto* editor = new ExpenseEditor(m_context, categories, std::move(expense), shift);
    editor->setOwner(this);
    connect(editor, &ExpenseEditor::saved, this, [this] {
        reload();
        m_shifts.refresh(); // a cash expense changed the drawer
    });
    editor->open();
}

// Listens to finished rather than to the dialog's changed(), so several changes made in one visit
// lead to one reload.
void ExpensesScreen::openCategories()
{
    auto* dialog = new ExpenseCategoriesDialog(m_context);
    dialog->setOwner(this);
    connect(dialog, &ExpenseCategoriesDialog::finished, this, &ExpensesScreen::reload);
    dialog->open();
}

// The dialog holds its Expense by value and does not depend on m_expenses while it is open. No row
// is removed here: the list changes once deleted() has led to a fresh load.
void ExpensesScreen::confirmDelete(const Expense& expense)
{
    auto* dialog = new DeleteExpenseDialog(m_context, expense);
    dialog->setOwner(this);
    connect(dialog, &DeleteExpenseDialog::deleted, this, &ExpensesScreen::reload);
    dialog->open();
}

} // namespace kovira
