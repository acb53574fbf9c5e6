/*
 * Shows the report of one shift, fetched by a task started from the constructor while the dialog
 * is already on screen. When the result arrives it is stored in m_report, and build() then makes
 * the tab buttons and the three pages from it; nothing reads m_report before that. The pages are
 * filled once and do not follow later changes to the shift. Printing works from a copy of the same
 * report, so paper and screen start from the same figures. The chosen tab is kept outside the
 * object and shared by later dialogs.
 */
#include "app/ui/shifts/shift_report_dialog.h"

#include "app/ui/shifts/shift_text.h"

#include "app/common/amounts.h"
#include "app/common/async.h"
#include "app/common/formatters.h"
#include "app/printing/print_service.h"
#include "app/services/app_services.h"
#include "app/ui/widgets/guard.h"
#include "app/ui/widgets/screen_context.h"
#include "app/ui/widgets/widgets.h"
#include "host/clock.h"
#include "host/diag.h"

#include <QDir>
#include <QFrame>
#include <QGridLayout>
#include <QLocale>
#include <QStackedWidget>

namespace kovira {

namespace {

// Returns a reference so that showTab can write through it. The value stays within the tab range
// because showTab checks the index before storing it.
int& lastTab()
{
    static int tab = 0; // remembered for the life of the program
    return tab;
}

QString eventLabel(const QString& type)
{
    static const QHash<QString, QString> labels = {{QStringLiteral("open"), QStringLiteral("Shift Opened")},
                                                   {QStringLiteral("close"), QStringLiteral("Shift Closed")},
                                                   {QStringLiteral("cash_in"), QStringLiteral("Cash In")},
                                                   {QStringLiteral("cash_out"), QStringLiteral("Cash Out")},
                                                   {QStringLiteral("sale"), QStringLiteral("Sale")},
                                                   {QStringLiteral("refund"), QStringLiteral("Refund")}};
    // A type without an entry is shown as it is stored, so a new kind of event still gets a label.
    return labels.value(type, type);
}

// Builds one caption and value line. The caption takes all the spare width, which pushes the value
// to the right edge and lines up the amounts of successive rows.
QWidget* lineRow(QWidget* parent,
                 const QString& label,
                 const QString& value,
                 const QString& name,
                 bool strong = false,
                 bool danger = false)
{
    auto* row = new QWidget(parent);
    auto* l = new QHBoxLayout(row);
    l->setContentsMargins(0, 2, 0, 2);
    l->addWidget(ui::label(label, QStringLiteral("summaryCaption"), row), 1);
    auto* v = ui::label(value, name, row);
    v->setWordWrap(false);
    if (strong)
        v->setStyleSheet(QStringLiteral("font-weight:700;"));
    // setStyleSheet replaces the sheet set before it, so danger takes precedence over strong when
    // both are asked for.
    if (danger)
        v->setStyleSheet(QStringLiteral("color:#dc2626;"));
    l->addWidget(v);
    return row;
}

} // namespace

ShiftReportDialog::ShiftReportDialog(ScreenContext& context, qint64 shiftId)
    : ModalDialog(&context.overlays(), QStringLiteral("Shift Report — …"), Size::Large), m_context(context),
      m_money(context.moneyFormatter())
{
    setObjectName(QStringLiteral("shiftReportDialog"));
    // The label is a child of the dialog's body and doubles as the place for an error message, so
    // the result callback keeps a pointer to it.
    auto* loading = ui::label(QStringLiteral("Loading report…"), QStringLiteral("reportLoading"), body());
    bodyLayout()->addWidget(loading);
    connect(this, &ModalDialog::closeRequested, this, &QWidget::close);
    // Opened before the task starts, so the user sees the loading text instead of waiting for the
    // data with nothing on screen.
    open();
    // The task gets the service pointer, the shift id and the viewer's id by value and never
    // touches the dialog. Only the result callback uses its members.
    ShiftService* shifts = &m_context.day().shifts;
    runAsync(
        this, [shifts, shiftId, viewer = m_context.user().userId] { return shifts->getShiftReport(shiftId, viewer); },
        [this, loading](const Outcome<ShiftReport>& outcome) {
            // On failure the dialog stays open with the reason in place of the loading text.
            // build() does not run, so there are no tabs and no print button.
            if (!outcome.ok()) {
                loading->setText(QStringLiteral("Could not load shift report: %1")
                                     .arg(ui::Failure{outcome.error, outcome.kind}.words()));
                return;
            }
            loading->hide();
            // Must be stored before build(), because the title, the tab captions and all three
            // pages dereference m_report.
            m_report = *outcome.value;
            build();
        });
}

// Runs once, after the report has arrived. It creates the buttons and pages first and selects a
// tab last, since showTab needs both.
void ShiftReportDialog::build()
{
    setTitle(QStringLiteral("Shift Report — ") + m_report->shift.shift_number);
    auto* bar = new QHBoxLayout;
    const QStringList names = {QStringLiteral("Summary"),
                               QStringLiteral("Sales (%1)").arg(m_report->totalTransactions()),
                               QStringLiteral("Cash Drawer (%1)").arg(m_report->events.size())};
    // The loop index ties each button to its page, so the names must stand in the order in which
    // the pages are added to m_tabs below. The lambda captures i by value; each button keeps its
    // own number.
    for (int i = 0; i < names.size(); ++i) {
        auto* tab = ui::button(names.at(i), QStringLiteral("reportTab_%1").arg(i), body());
        tab->setProperty("pill", true);
        connect(tab, &QPushButton::clicked, this, [this, i] { showTab(i); });
        bar->addWidget(tab);
        m_tabButtons << tab;
    }
    bar->addStretch();
    m_print = ui::button(QStringLiteral("Print / PDF"), QStringLiteral("printReportButton"), body());
    m_print->setProperty("primary", true);
    connect(m_print, &QPushButton::clicked, this, &ShiftReportDialog::print);
    bar->addWidget(m_print);
    bodyLayout()->addLayout(bar);
    m_tabs = new QStackedWidget(body());
    // Page order is the tab order: 0 Summary, 1 Sales, 2 Cash Drawer. A page put elsewhere than at
    // the end would also shift the meaning of the remembered tab number.
    m_tabs->addWidget(buildSummary());
    m_tabs->addWidget(buildSales());
    m_tabs->addWidget(buildDrawer());
    bodyLayout()->addWidget(m_tabs);
    // Returns to the tab chosen last in any report dialog, or to 0 the first time.
    showTab(lastTab());
}

void ShiftReportDialog::showTab(int index)
{
    // This method is public and can be called while the report is still loading or after it
    // failed. m_tabs is null then, and the call is ignored without changing the remembered tab.
    if (!m_tabs || index < 0 || index >= m_tabs->count())
        return;
    lastTab() = index;
    m_tabs->setCurrentIndex(index);
    for (int i = 0; i < m_tabButtons.size(); ++i) {
        m_tabButtons[i]->setProperty("active", i == index);
        // Qt does not apply style sheet rules again by itself when a dynamic property changes, so
        // each button is repolished to show its new active state.
        ui::repolish(m_tabButtons[i]);
    }
}

// Builds the first page from top to bottom: tiles about the shift, sales and profit, payments by
// method, then the cash reconciliation. The amounts come ready from the report's figures and
// drawer; this method only chooses rows, signs and emphasis.
QWidget* ShiftReportDialog::buildSummary()
{
    const ShiftRecord& shift = m_report->shift;
    const ledger::SalesFigures& f = m_report->figures;
    auto* page = new QWidget;
    auto* l = new QVBoxLayout(page);
    auto* tiles = new QHBoxLayout;
    // An unreadable opening time gives an invalid QDateTime, and the date tile is then left empty.
    const QDateTime opened = format::fromStored(shift.opened_at);
    const QList<std::pair<QString, QString>> tileValues = {
        {QStringLiteral("Opened By"), shift.opened_by_name.isEmpty() ? QStringLiteral("—") : shift.opened_by_name},
        {QStringLiteral("Duration"), shifttext::duration(shifttext::minutesOpen(shift))},
        {QStringLiteral("Date"), opened.isValid()
                                     ? QLocale(QLocale::English, QLocale::Kenya)
                                           .toString(opened.toLocalTime().date(), QStringLiteral("d MMM yyyy"))
                                     : QString()}};
    for (const auto& [caption, value] : tileValues) {
        auto* tile = new QFrame(page);
        tile->setObjectName(QStringLiteral("card"));
        auto* tl = new QVBoxLayout(tile);
        tl->addWidget(ui::label(caption, QStringLiteral("figureCaption"), tile));
        tl->addWidget(ui::label(value, QStringLiteral("tileValue"), tile));
        tiles->addWidget(tile, 1);
    }
    l->addLayout(tiles);
    l->addWidget(lineRow(page, QStringLiteral("Total Sales"), m_money(f.gross), QStringLiteral("grossSales")));
    l->addWidget(ui::label(QStringLiteral("%1 transactions").arg(f.transactions), QStringLiteral("fieldHint"), page));
    // The returns row appears only when there were returns. The minus is put in front of the
    // formatted amount, so it stands before the currency as well.
    if (f.returnCount > 0)
        l->addWidget(lineRow(page, QStringLiteral("Returns (%1)").arg(f.returnCount),
                             QStringLiteral("−") + m_money(f.returns), QStringLiteral("returnsTotal"), false, true));
    l->addWidget(
        lineRow(page, QStringLiteral("Net Sales (incl. VAT)"), m_money(f.net()), QStringLiteral("totalRevenue"), true));
    l->addWidget(lineRow(page, QStringLiteral("Gross Profit (excl. VAT)"), m_money(f.grossProfit()),
                         QStringLiteral("grossProfit"), true));
    // The second percent sign is literal because no digit follows it. A margin of 23.456 reads
    // "23.5% margin".
    l->addWidget(
        ui::label(QStringLiteral("%1% margin").arg(f.margin(), 0, 'f', 1), QStringLiteral("marginLine"), page));
    l->addWidget(ui::label(QStringLiteral("Payment Methods"), QStringLiteral("cardTitle"), page));
    if (f.kept.isEmpty())
        l->addWidget(ui::label(QStringLiteral("No payments recorded"), QStringLiteral("pageText"), page));
    // One line per payment method. Passing all three texts to a single arg() call fills the
    // markers in one pass, so a method name containing "%2" is left alone. A count of 1 gives "1
    // txn", a count of 3 gives "3 txns".
    for (const ledger::MethodLine& m : f.kept)
        l->addWidget(
            lineRow(page,
                    QStringLiteral("%1   %2 txn%3")
                        .arg(m.method, QString::number(m.count), m.count == 1 ? QString() : QStringLiteral("s")),
                    m_money(m.amount), QStringLiteral("methodAmount")));
    // Refunds are listed by method after the payments, in red and with a minus, and not merged
    // into the lines above.
    for (const ledger::MethodLine& m : f.refunds)
        l->addWidget(
            lineRow(page,
                    QStringLiteral("Refunds — %1   %2 return%3")
                        .arg(m.method, QString::number(m.count), m.count == 1 ? QString() : QStringLiteral("s")),
                    QStringLiteral("−") + m_money(m.amount), QStringLiteral("refundAmount"), false, true));
    l->addWidget(ui::label(QStringLiteral("Cash Reconciliation"), QStringLiteral("cardTitle"), page));
    // Maps the ledger's line keys to the names given to the value labels. A key without an entry
    // gets an empty name but its row is still shown.
    static const QHash<QString, QString> names = {{QStringLiteral("opening"), QStringLiteral("recOpening")},
                                                  {QStringLiteral("cash_sales"), QStringLiteral("recCash")},
                                                  {QStringLiteral("cash_in"), QStringLiteral("recIn")},
                                                  {QStringLiteral("cash_out"), QStringLiteral("recOut")},
                                                  {QStringLiteral("refunds"), QStringLiteral("recRefunds")},
                                                  {QStringLiteral("expenses"), QStringLiteral("recExpenses")},
                                                  {QStringLiteral("voids"), QStringLiteral("recVoids")},
                                                  {QStringLiteral("expected"), QStringLiteral("recExpected")},
                                                  {QStringLiteral("counted"), QStringLiteral("recActual")},
                                                  {QStringLiteral("variance"), QStringLiteral("recVariance")}};
    // The ledger decides which lines exist and in what order, so a line added there appears here
    // without a change.
    for (const ledger::ReconciliationLine& r : ledger::reconciliation(m_report->drawer)) {
        QString value = r.takenOut() ? QStringLiteral("−") + m_money(r.amount) : m_money(r.amount);
        // The variance replaces the plain value because it carries its own sign, plus included.
        // The tick uses the same 0.01 limit as varianceWord, so a difference of 0.004 counts as
        // balanced.
        if (r.key == QLatin1String("variance"))
            value = shifttext::signedVariance(r.amount, m_money) +
                    (qAbs(r.amount) < 0.01 ? QStringLiteral(" ✓") : QString());
        const bool strong = r.key == QLatin1String("expected") || r.key == QLatin1String("counted");
        l->addWidget(lineRow(page, r.label, value, names.value(r.key), strong, r.takenOut()));
    }
    l->addStretch();
    return page;
}

// Lays the sales out in a grid with the headings in row 0. A shift without sales gets one line of
// text and no headings.
QWidget* ShiftReportDialog::buildSales()
{
    auto* page = new QWidget;
    auto* l = new QGridLayout(page);
    const QList<ShiftSaleLine>& sales = m_report->sales;
    if (sales.isEmpty()) {
        l->addWidget(ui::label(QStringLiteral("No sales in this shift"), QStringLiteral("pageText"), page), 0, 0);
        return page;
    }
    const QStringList heads = {QStringLiteral("Invoice"), QStringLiteral("Time"),  QStringLiteral("Customer"),
                               QStringLiteral("Items"),   QStringLiteral("Total"), QStringLiteral("Returned")};
    for (int c = 0; c < heads.size(); ++c)
        l->addWidget(ui::label(heads.at(c), QStringLiteral("tableHead"), page), 0, c);
    for (int r = 0; r < sales.size(); ++r) {
        const ShiftSaleLine& s = sales.at(r);
        // The cells must follow the order of the heads above, since both are placed by column
        // number. The refunded amount is compared in cents, not as a double, before it is shown as
        // a dash.
        const QStringList cells = {s.sale_number,
                                   shifttext::localTime(s.created_at),
                                   s.customer_name.isEmpty() ? QStringLiteral("Walk-in") : s.customer_name,
                                   QStringLiteral("—"),
                                   m_money(s.total_amount),
                                   amounts::cents(s.refunded) == 0 ? QStringLiteral("—") : m_money(s.refunded)};
        for (int c = 0; c < cells.size(); ++c)
            l->addWidget(ui::label(cells.at(c), QStringLiteral("reportCell"), page), r + 1, c);
    }
    // The row after the last sale takes the spare height and keeps the table at the top. With 3
    // sales the headings are in row 0, the sales in rows 1 to 3 and the stretch in row 4.
    l->setRowStretch(int(sales.size()) + 1, 1);
    return page;
}

// Makes one card per drawer event, in the order the report holds them, with the amount moved and
// the balance after it. Without events the page is blank.
QWidget* ShiftReportDialog::buildDrawer()
{
    auto* page = new QWidget;
    auto* l = new QVBoxLayout(page);
    for (const DrawerEventRecord& e : m_report->events) {
        const QString& type = e.event_type;
        // The sign comes from the event type, not from the amount. Opening, cash in and sales get
        // a plus; refunds, cash out, closing and types not named here get a minus.
        const bool plus =
            type == QLatin1String("open") || type == QLatin1String("cash_in") || type == QLatin1String("sale");
        auto* row = new QFrame(page);
        row->setObjectName(QStringLiteral("card"));
        auto* rl = new QGridLayout(row);
        rl->addWidget(ui::label(eventLabel(type) + (e.notes.isEmpty() ? QString() : QStringLiteral(" — ") + e.notes),
                                QStringLiteral("eventLabel"), row),
                      0, 0);
        rl->addWidget(ui::label(shifttext::localTime(e.performed_at) +
                                    (e.performer_name.isEmpty() ? QString() : QStringLiteral(" · ") + e.performer_name),
                                QStringLiteral("fieldHint"), row),
                      1, 0);
        rl->addWidget(ui::label((plus ? QStringLiteral("+") : QStringLiteral("-")) + m_money(e.amount),
                                QStringLiteral("eventAmount"), row),
                      0, 1, Qt::AlignRight);
        rl->addWidget(ui::label(QStringLiteral("Bal: ") + m_money(e.balance_after), QStringLiteral("fieldHint"), row),
                      1, 1, Qt::AlignRight);
        l->addWidget(row);
    }
    l->addStretch();
    return page;
}

// Starts a print task and reports its outcome as a toast. It relies on m_report being set, which
// holds because the button that calls it is made in build().
void ShiftReportDialog::print()
{
    // Keeps a second click from starting another print while this one runs. The result callback
    // enables the button again on success and on failure alike.
    m_print->setEnabled(false);
    m_print->setText(QStringLiteral("Printing…"));
    DataFacade* db = &m_context.db();
    PrintService* printing = &m_context.printing();
    // The task works on its own copy, so it does not depend on the dialog's member while it runs.
    // The settings are read inside the task, at the time of printing.
    const ShiftReport report = *m_report;
    runAsync(
        this,
        [db, printing, report] {
            const Settings settings = db->getSettings();
            return printing->printShiftReport(report, settings, PrintService::forShiftReport(settings));
        },
        [this](const Outcome<QString>& outcome) {
            m_print->setEnabled(true);
            m_print->setText(QStringLiteral("Print / PDF"));
            // There are three outcomes: a failure shows a warning, a non-empty result is the place
            // of a saved file and is shown as such, and an empty result means success with nothing
            // to announce.
            if (!outcome.ok())
                m_context.toast(QStringLiteral("Print failed: ") + outcome.error, QStringLiteral("warning"));
            else if (!outcome.value->isEmpty())
                m_context.toastFile(QStringLiteral("Shift report saved to "), *outcome.value);
        });
}

} // namespace kovira
