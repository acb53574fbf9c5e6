/*
 * Builds the modal form that adds an expense or edits an existing one, and writes the result
 * through ExpenseService. Whether m_expense holds a value decides the mode: the start values, the
 * button text and the service call made in save(). Edits to the description, amount or category
 * run through refresh(), which gates the Save button, while setMethod() keeps the payment tiles,
 * the reference field and the drawer note in step with the chosen method. save() emits saved()
 * only after the write has gone through, so the owner can reload on that signal.
 */
#include "app/ui/expenses/expense_editor.h"

#include "app/common/day_range.h"
#include "app/expenses/expense_service.h"
#include "app/ui/widgets/amount_input.h"
#include "app/ui/widgets/form_helpers.h"
#include "app/ui/widgets/screen_context.h"
#include "app/ui/widgets/widgets.h"

#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QLineEdit>

namespace kovira {

namespace {

// Stored code first, shown caption second. The code is saved as payment_method and is also the
// suffix of the tile's object name, which setMethod() matches on, so changing a code affects saved
// data as well as the highlight.
const QList<std::pair<QString, QString>> kMethodTiles = {
    {QStringLiteral("cash"), QStringLiteral("💵 Cash")},
    {QStringLiteral("mobile_money"), QStringLiteral("📱 Mobile Money")},
    {QStringLiteral("card"), QStringLiteral("💳 Card")},
    {QStringLiteral("bank_transfer"), QStringLiteral("🏦 Bank Transfer")},
};

} // namespace

// The title reads `expense` in the base initialiser, which runs before m_expense moves the value
// out. In the body, use m_expense only.
ExpenseEditor::ExpenseEditor(ScreenContext& context,
                             const QList<ExpenseCategory>& categories,
                             std::optional<Expense> expense,
                             std::optional<qint64> openShift)
    : ModalDialog(&context.overlays(),
                  expense ? QStringLiteral("Edit — ") + expense->expense_number : QStringLiteral("+ New Expense")),
      m_context(context), m_expense(std::move(expense)), m_shift(openShift)
{
    setObjectName(QStringLiteral("expenseEditor"));
    QWidget* b = body();
    QVBoxLayout* l = bodyLayout();
    auto field = [&](const QString& caption) { l->addWidget(ui::label(caption, QStringLiteral("fieldLabel"), b)); };

    field(QStringLiteral("Description *"));
    m_description =
        ui::lineEdit(QStringLiteral("e.g. Electricity bill payment"), QStringLiteral("expenseDescription"), b);
    l->addWidget(m_description);

    auto* row = new QGridLayout;
    row->addWidget(ui::label(QStringLiteral("Amount *"), QStringLiteral("fieldLabel"), b), 0, 0);
    row->addWidget(ui::label(QStringLiteral("Category *"), QStringLiteral("fieldLabel"), b), 0, 1);
    m_amount = ui::lineEdit(QStringLiteral("0.00"), QStringLiteral("expenseAmount"), b);
    row->addWidget(m_amount, 1, 0);
    m_category = new QComboBox(b);
    m_category->setObjectName(QStringLiteral("expenseCategory"));
    // Each entry carries the category id as its data. save() and the findData() lookup further
    // down work on that id, so two categories with the same name stay distinct.
    for (const ExpenseCategory& c : categories)
        m_category->addItem(c.name, c.id);
    row->addWidget(m_category, 1, 1);
    auto* amountProblem = ui::fieldError(QStringLiteral("expenseAmountProblem"), b);
    row->addWidget(amountProblem, 2, 0, 1, 2);
    row->setColumnStretch(0, 1);
    row->setColumnStretch(1, 1);
    l->addLayout(row);
    // Typed as people type money ("1,000"); a slip ("abc", "1e9") is named under the field.
    m_amountInput = new AmountInput(m_amount, amountProblem, amounts::Rule{true, 0, true});

    field(QStringLiteral("Date"));
    m_date = new QDateEdit(b);
    m_date->setObjectName(QStringLiteral("expenseDate"));
    m_date->setCalendarPopup(true);
    m_date->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    l->addWidget(m_date);

    field(QStringLiteral("Payment Method"));
    auto* tiles = new QGridLayout;
    // Two tiles to a row: index 2 lands in row 1, column 0, and index 3 in row 1, column 1.
    for (int i = 0; i < kMethodTiles.size(); ++i) {
        const QString method = kMethodTiles.at(i).first;
        auto* tile = ui::button(kMethodTiles.at(i).second, QStringLiteral("expenseMethod_") + method, b);
        tile->setProperty("methodButton", true);
        // `method` is captured by value because the loop variable is gone by the time a tile is
        // clicked.
        connect(tile, &QPushButton::clicked, this, [this, method] { setMethod(method); });
        tiles->addWidget(tile, i / 2, i % 2);
        m_methods << tile;
    }
    l->addLayout(tiles);

    m_referenceLabel = ui::label(QStringLiteral("Reference Number"), QStringLiteral("fieldLabel"), b);
    l->addWidget(m_referenceLabel);
    m_reference = ui::lineEdit(QStringLiteral("Optional"), QStringLiteral("expenseReference"), b);
    l->addWidget(m_reference);
    field(QStringLiteral("Notes"));
    m_notes = ui::lineEdit(QStringLiteral("Optional notes"), QStringLiteral("expenseNotes"), b);
    l->addWidget(m_notes);
    m_cashNote = ui::label(QStringLiteral("This cash expense will be recorded as a cash-out against the open shift "
                                          "drawer."),
                           QStringLiteral("expenseCashNote"), b);
    m_cashNote->setWordWrap(true);
    l->addWidget(m_cashNote);

    std::tie(m_cancel, m_save) = addButtons(m_expense ? QStringLiteral("Save Changes") : QStringLiteral("Add Expense"),
                                            QStringLiteral("saveExpense"));

    // Start values: the expense's, or a fresh one for today in cash.
    if (m_expense) {
        m_description->setText(m_expense->description);
        // The fixed format matters: the default one would turn 1234567 into 1.23457e+06 and lose
        // digits, while this gives 1234567.00.
        m_amount->setText(QString::number(m_expense->amount, 'f', 2));
        // Its own category, even one removed since: an edit never moves it elsewhere unasked.
        int at = m_category->findData(m_expense->category_id);
        // findData() returns -1 for an id that is not in the list. The appended entry comes last,
        // so after 4 categories it sits at index 4, and its data is the original id, which an
        // unchanged save writes back.
        if (at < 0) {
            m_category->addItem(m_expense->category_name + QStringLiteral(" (removed)"), m_expense->category_id);
            at = m_category->count() - 1;
        }
        if (at >= 0)
            m_category->setCurrentIndex(at);
        m_date->setDate(QDate::fromString(m_expense->expense_date, Qt::ISODate));
        m_reference->setText(m_expense->reference_number);
        m_notes->setText(m_expense->notes);
        setMethod(m_expense->payment_method);
    } else {
        m_date->setDate(days::today());
        setMethod(QStringLiteral("cash"));
    }
    connect(m_description, &QLineEdit::textChanged, this, &ExpenseEditor::refresh);
    connect(m_amountInput, &AmountInput::changed, this, &ExpenseEditor::refresh);
    connect(m_category, &QComboBox::currentIndexChanged, this, &ExpenseEditor::refresh);
    connect(m_save, &QPushButton::clicked, this, &ExpenseEditor::save);
    setFocusProxy(m_description);
    // The change signals were not connected while the fields were being filled, so the Save state
    // is worked out once here. A new expense starts with Save disabled because its description is
    // empty.
    refresh();
}

// Sets the method that save() will write and adapts the form to it. A code that has no tile leaves
// every tile inactive but is still kept in m_method, so editing such an expense does not change
// its method. Text typed in the reference field survives while the field is hidden and shows again
// when the user leaves cash.
void ExpenseEditor::setMethod(const QString& method)
{
    m_method = method;
    for (QPushButton* tile : m_methods) {
        tile->setProperty("active", tile->objectName() == QStringLiteral("expenseMethod_") + method);
        // Qt does not re-evaluate style sheet rules on a dynamic property by itself, so the tile
        // needs a repolish to show its new state.
        ui::repolish(tile);
    }
    const bool cash = method == QLatin1String("cash");
    m_referenceLabel->setVisible(!cash);
    m_reference->setVisible(!cash);
    m_reference->setPlaceholderText(method == QLatin1String("mobile_money") ? QStringLiteral("e.g. QJN2T4XY8")
                                                                            : QStringLiteral("Optional"));
    // Shown only when adding: the update in save() passes no shift, whereas a new expense carries
    // m_shift.
    m_cashNote->setVisible(!m_expense && cash && m_shift);
}

// currentIndex() is -1 when the category list is empty, so without categories Save stays disabled.
void ExpenseEditor::refresh()
{
    m_save->setEnabled(!m_description->text().trimmed().isEmpty() && !m_amountInput->isEmpty() &&
                       m_amountInput->acceptable() && m_category->currentIndex() >= 0);
}

void ExpenseEditor::save()
{
    const std::optional<double> amount = m_amountInput->reading().value;
    // Checked again so that *amount and the category id below can be read however save() was
    // reached.
    if (!amount || m_category->currentIndex() < 0 || m_description->text().trimmed().isEmpty())
        return;
    const QString saveText = m_save->text();
    m_save->setText(QStringLiteral("Saving…"));
    // Both buttons are off during the write and are restored after guard() on success and failure
    // alike. Save goes through refresh() for that, so it follows the fields again.
    m_save->setEnabled(false);
    m_cancel->setEnabled(false);
    const qint64 category = m_category->currentData().toLongLong();
    // A cash reference means nothing; what was typed before switching to cash is not kept.
    const QString reference = m_method == QLatin1String("cash") ? QString() : m_reference->text();
    const bool ok = m_context.guard(QStringLiteral("Failed to save: "), [&] {
        ExpenseService& expenses = m_context.day().expenses;
        if (m_expense) {
            // An edit sends the whole set of form fields, changed or not. The shift is not among
            // them.
            expenses.updateExpense(m_context.user().userId, m_expense->id,
                                   {{QStringLiteral("category_id"), category},
                                    {QStringLiteral("description"), m_description->text()},
                                    {QStringLiteral("amount"), *amount},
                                    {QStringLiteral("expense_date"), m_date->date().toString(Qt::ISODate)},
                                    {QStringLiteral("payment_method"), m_method},
                                    {QStringLiteral("reference_number"), reference},
                                    {QStringLiteral("notes"), m_notes->text()}});
        } else {
            NewExpense e;
            e.category_id = category;
            e.description = m_description->text();
            e.amount = *amount;
            e.expense_date = m_date->date().toString(Qt::ISODate);
            e.payment_method = m_method;
            e.reference_number = reference;
            e.notes = m_notes->text();
            e.created_by = m_context.user().userId;
            // Passed for each payment method, not just cash, and empty when the editor was opened
            // without a shift.
            e.shift_id = m_shift;
            expenses.addExpense(e);
        }
    });
    m_save->setText(saveText);
    m_cancel->setEnabled(true);
    refresh();
    // After a failure the dialog stays open with the input intact, ready for another try.
    if (!ok)
        return;
    m_context.toast(m_expense ? QStringLiteral("Expense updated") : QStringLiteral("Expense recorded"),
                    QStringLiteral("success"));
    // saved() is emitted on this object after close(), so close() must not destroy the dialog on
    // the spot.
    close();
    emit saved();
}

} // namespace kovira
