/*
 * Draws two shift reports: a live reading of the open shift, and a list of closed shifts whose
 * rows open into a detail page. Both tabs build their pages once in the constructor and later only
 * refill labels, tables and grids. load() hands a database job to fetch(), and the callback stores
 * or shows the result and then switches the visible page. The payment and cash boxes of both tabs
 * are filled by the same two helpers, showMethods() and showCash(), from the same XReport
 * structure, so a change to either helper shows up in both reports.
 */
#include "app/ui/reports/shift_report_tabs.h"

#include "app/common/amounts.h"
#include "app/common/async.h"
#include "app/common/formatters.h"
#include "app/reports/report_text.h"
#include "app/services/data_facade.h"
#include "app/ui/widgets/guard.h"
#include "app/ui/widgets/page_stack.h"
#include "app/ui/widgets/report_widgets.h"
#include "app/ui/widgets/screen_context.h"
#include "app/ui/widgets/shift_context.h"
#include "app/ui/widgets/widgets.h"
#include "host/diag.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QStackedWidget>
#include <QTableWidget>
#include <QVBoxLayout>

namespace kovira {

namespace w = reports::widgets;

namespace {

QLabel* section(QWidget* parent, QVBoxLayout* layout, const QString& text)
{
    auto* l = ui::label(text, QStringLiteral("reportSection"), parent);
    layout->addWidget(l);
    return l;
}

// A grey box of "caption ... value" lines.
QGridLayout* box(QWidget* parent, QVBoxLayout* layout, const QString& objectName = QStringLiteral("reconciliation"))
{
    auto* frame = new QFrame(parent);
    frame->setObjectName(objectName);
    auto* grid = new QGridLayout(frame);
    // Column 0 takes the spare width, which keeps captions at the left and pushes counts and
    // amounts to the right edge.
    grid->setColumnStretch(0, 1);
    layout->addWidget(frame);
    return grid;
}

// Payment lines: what each method kept, then what went back by each refund method.
void showMethods(QGridLayout* grid, const ledger::SalesFigures& f, const std::function<QString(double)>& money)
{
    // The grid is reused on every call and rows start again at 0, so lines left from an earlier
    // reading would share cells with the new ones.
    ui::clearLayout(grid);
    // The message spans the three columns of row 0. It can't collide with a payment line, as both
    // loops below then have nothing to add.
    if (f.kept.isEmpty() && f.refunds.isEmpty())
        grid->addWidget(ui::label(QStringLiteral("No payments recorded yet."), QStringLiteral("reportHint")), 0, 0, 1,
                        3);
    // The row counter is shared by both loops through the lambda's reference capture, so refunds
    // continue below the kept lines: two methods and one refund take rows 0, 1 and 2.
    int row = 0;
    auto add = [&](const QString& method, const QString& count, const QString& amount, const QString& tone) {
        grid->addWidget(ui::label(method, QStringLiteral("breakdownMethod")), row, 0);
        grid->addWidget(ui::label(count, QStringLiteral("reportHint")), row, 1);
        auto* value = ui::label(amount, QStringLiteral("breakdownAmount"));
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        w::setTone(value, tone);
        // The row advances only here, after the method and count cells have been placed in it, so
        // this must stay the last use of row.
        grid->addWidget(value, row++, 2);
    };
    for (const ledger::MethodLine& m : f.kept)
        add(m.method, reports::transactions(m.count), money(m.amount), {});
    // The minus sign is added as text, so the refund amounts are expected as positive figures. A
    // count of 1 reads "1 return", 2 reads "2 returns".
    for (const ledger::MethodLine& m : f.refunds)
        add(QStringLiteral("Refunds — ") + m.method,
            QStringLiteral("%1 %2").arg(m.count).arg(m.count == 1 ? QStringLiteral("return")
                                                                  : QStringLiteral("returns")),
            QStringLiteral("−") + money(m.amount), QStringLiteral("danger"));
}

// The drawer's reconciliation, line by line as the ledger adds it up; the variance in `otherwise`
// once it is 1 or more either way.
void showCash(QGridLayout* grid,
              const ledger::DrawerFigures& d,
              const QString& prefix,
              const QString& otherwise,
              const std::function<QString(double)>& money)
{
    ui::clearLayout(grid);
    for (const ledger::ReconciliationLine& r : ledger::reconciliation(d)) {
        // A line with sign 0 neither adds nor subtracts, so it is drawn as a total.
        const bool total = r.sign == 0;
        // The prefix keeps the value names of the two tabs apart: the key variance becomes
        // x_variance in one and z_variance in the other.
        QLabel* value = w::line(grid->parentWidget(), grid, r.label, prefix + r.key, total);
        // The variance can go either way, so it is written with its sign and coloured by size; the
        // caller picks the tone for a notable one.
        if (r.key == QLatin1String("variance")) {
            value->setText(reports::signedMoney(r.amount, money));
            w::setTone(value, reports::varianceTone(r.amount, otherwise));
        } else {
            value->setText(r.takenOut() ? QStringLiteral("−") + money(r.amount) : money(r.amount));
            if (r.takenOut())
                w::setTone(value, QStringLiteral("danger"));
        }
    }
}

} // namespace

// Builds three pages up front: no shift, loading, and the figures. The value labels start without
// figures and are filled by showReport(), and load() decides which page is visible. The two
// contexts are kept by reference and must outlive the tab.
XReportTab::XReportTab(ScreenContext& context, ShiftContext& shifts, QWidget* parent)
    : ReportTab(parent), m_context(context), m_shifts(shifts), m_money(context.moneyFormatter())
{
    setObjectName(QStringLiteral("tab_x_report"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_stack = new ui::PageStack(this);
    outer->addWidget(m_stack);

    m_noShift = w::emptyState(m_stack, QStringLiteral("🔒"), QStringLiteral("xNoShift"),
                              QStringLiteral("No active shift. Open a shift to view the X Report."));
    m_stack->addWidget(m_noShift);

    m_loading = w::notice(m_stack, QStringLiteral("xLoading"), QStringLiteral("Loading…"));
    m_stack->addWidget(m_loading);

    m_body = new QWidget(m_stack);
    auto* body = new QVBoxLayout(m_body);
    body->setContentsMargins(0, 0, 0, 0);
    auto* head = new QHBoxLayout;
    auto* titles = new QVBoxLayout;
    m_title = ui::label(QString(), QStringLiteral("reportTitle"), m_body);
    m_subtitle = ui::label(QString(), QStringLiteral("reportSubtitle"), m_body);
    titles->addWidget(m_title);
    titles->addWidget(m_subtitle);
    head->addLayout(titles, 1);
    auto* refresh = ui::button(QStringLiteral("⟳ Refresh"), QStringLiteral("xRefresh"), m_body);
    connect(refresh, &QPushButton::clicked, this, &XReportTab::load);
    head->addWidget(refresh, 0, Qt::AlignTop);
    body->addLayout(head);

    section(m_body, body, QStringLiteral("Sales Summary"));
    auto* tiles = new QHBoxLayout;
    m_totalSales = w::tile(m_body, tiles, QStringLiteral("Total Sales"), QStringLiteral("xTotalSales"));
    m_transactions = w::tile(m_body, tiles, QStringLiteral("Transactions"), QStringLiteral("xTransactions"));
    m_average = w::tile(m_body, tiles, QStringLiteral("Avg. Ticket"), QStringLiteral("xAverage"));
    m_refunds = w::tile(m_body, tiles, QStringLiteral("Refunds"), QStringLiteral("xRefunds"));
    QLabel* netHint = nullptr;
    m_net = w::tile(m_body, tiles, QStringLiteral("Net Sales"), QStringLiteral("xNet"), &netHint);
    netHint->setText(QStringLiteral("After refunds, incl. VAT"));
    body->addLayout(tiles);

    auto* columns = new QHBoxLayout;
    auto* left = new QVBoxLayout;
    section(m_body, left, QStringLiteral("Payment Breakdown"));
    m_breakdown = box(m_body, left, QStringLiteral("xBreakdown"));
    left->addStretch();
    columns->addLayout(left, 1);
    auto* right = new QVBoxLayout;
    section(m_body, right, QStringLiteral("Cash Reconciliation"));
    // Nothing is counted mid-shift: the lines add up to what the drawer should hold now.
    m_cash = box(m_body, right);
    right->addStretch();
    columns->addLayout(right, 1);
    body->addLayout(columns);
    auto* note = ui::label(QStringLiteral("X Report does not close the shift. Use Z Report to close and archive."),
                           QStringLiteral("reportNote"), m_body);
    body->addWidget(note);
    body->addStretch();
    m_stack->addWidget(m_body);

    // A shift opened or closed elsewhere changes what this tab reads.
    connect(&m_shifts, &ShiftContext::changed, this, [this] {
        // A hidden tab does no work on the change and keeps its old page until load() is called
        // again.
        if (isVisible())
            load();
    });
}

void XReportTab::load()
{
    const std::optional<ShiftRecord>& shift = m_shifts.activeShift();
    // With no open shift the job does no database work, but the page change still goes through
    // fetch(), like a real reading.
    if (!shift) {
        // Whatever is still loading belongs to a shift that is gone.
        fetch(
            QStringLiteral("X report"), [] { return true; }, [this](bool) { m_stack->setCurrentWidget(m_noShift); });
        return;
    }
    // During a refresh the old figures stay on screen instead of flashing the loading page; that
    // page is used only when no figures are showing.
    if (m_stack->currentWidget() != m_body)
        m_stack->setCurrentWidget(m_loading);
    DataFacade* db = &m_context.db();
    // The id is copied out of the shared shift record, so the job keeps asking for this shift even
    // if the active one changes meanwhile.
    const qint64 id = shift->id;
    fetch(
        QStringLiteral("X report"), [db, id] { return db->getXReport(id); },
        [this](const XReport& x) { showReport(x); });
}

void XReportTab::showReport(const XReport& x)
{
    const auto money = [this](double v) { return m_money(v); };
    const ledger::SalesFigures& f = x.sales;
    m_title->setText(QStringLiteral("X Report — Shift ") + x.shift_number);
    m_subtitle->setText(x.cashier_name + QStringLiteral(" · Opened ") + format::dateTime(x.opened_at));
    m_totalSales->setText(money(f.gross));
    m_transactions->setText(QString::number(f.transactions));
    // The average is gross sales per transaction, before refunds: 250 over 4 gives 62.5. A shift
    // without transactions shows 0 instead of dividing by zero.
    m_average->setText(money(f.transactions > 0 ? amounts::round(f.gross / double(f.transactions)) : 0));
    m_refunds->setText(money(f.returns));
    m_net->setText(money(f.net()));
    showMethods(m_breakdown, f, money);
    showCash(m_cash, x.drawer, QStringLiteral("x_"), QStringLiteral("warning"), money);
    m_stack->setCurrentWidget(m_body);
}

// Builds the loading, list and detail pages. The detail page is one set of widgets reused for
// whichever row is opened, so openShift() has to overwrite or clear what the previous shift left
// there.
ZReportTab::ZReportTab(ScreenContext& context, QWidget* parent)
    : ReportTab(parent), m_context(context), m_money(context.moneyFormatter())
{
    setObjectName(QStringLiteral("tab_z_report"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_stack = new ui::PageStack(this);
    outer->addWidget(m_stack);
    m_loading = w::notice(m_stack, QStringLiteral("zLoading"), QStringLiteral("Loading…"));
    m_stack->addWidget(m_loading);

    m_list = new QWidget(m_stack);
    auto* list = new QVBoxLayout(m_list);
    list->setContentsMargins(0, 0, 0, 0);
    list->addWidget(ui::label(QStringLiteral("Last 30 closed shifts. Click a row to view the full breakdown."),
                              QStringLiteral("reportHint"), m_list));
    m_empty = w::notice(m_list, QStringLiteral("zEmpty"), QStringLiteral("No closed shifts yet."));
    list->addWidget(m_empty);
    m_table = w::table(m_list, QStringLiteral("zTable"),
                       {QStringLiteral("Shift"), QStringLiteral("Cashier"), QStringLiteral("Date"),
                        QStringLiteral("Transactions"), QStringLiteral("Total Sales"), QStringLiteral("Variance"),
                        QStringLiteral("Status"), QString()},
                       1);
    m_table->setCursor(Qt::PointingHandCursor);
    connect(m_table, &QTableWidget::cellClicked, this, [this](int row, int) { openShift(row); });
    connect(m_table, &QTableWidget::cellActivated, this, [this](int row, int) { openShift(row); });
    list->addWidget(m_table, 1);
    m_stack->addWidget(m_list);

    m_detail = new QWidget(m_stack);
    auto* detail = new QVBoxLayout(m_detail);
    detail->setContentsMargins(0, 0, 0, 0);
    auto* back = ui::button(QStringLiteral("← Back"), QStringLiteral("zBack"), m_detail);
    connect(back, &QPushButton::clicked, this, [this] { m_stack->setCurrentWidget(m_list); });
    detail->addWidget(back, 0, Qt::AlignLeft);
    m_title = ui::label(QString(), QStringLiteral("reportTitle"), m_detail);
    m_subtitle = ui::label(QString(), QStringLiteral("reportSubtitle"), m_detail);
    detail->addWidget(m_title);
    detail->addWidget(m_subtitle);
    auto* tiles = new QHBoxLayout;
    m_totalSales = w::tile(m_detail, tiles, QStringLiteral("Total Sales"), QStringLiteral("zTotalSales"));
    m_transactions = w::tile(m_detail, tiles, QStringLiteral("Transactions"), QStringLiteral("zTransactions"));
    m_refunds = w::tile(m_detail, tiles, QStringLiteral("Refunds"), QStringLiteral("zRefunds"));
    QLabel* netHint = nullptr;
    m_net = w::tile(m_detail, tiles, QStringLiteral("Net Sales"), QStringLiteral("zNet"), &netHint);
    netHint->setText(QStringLiteral("After refunds, incl. VAT"));
    detail->addLayout(tiles);
    auto* columns = new QHBoxLayout;
    auto* left = new QVBoxLayout;
    section(m_detail, left, QStringLiteral("Payment Methods"));
    m_methods = box(m_detail, left, QStringLiteral("zBreakdown"));
    left->addStretch();
    columns->addLayout(left, 1);
    auto* right = new QVBoxLayout;
    section(m_detail, right, QStringLiteral("Cash Reconciliation"));
    m_cash = box(m_detail, right);
    right->addStretch();
    columns->addLayout(right, 1);
    detail->addLayout(columns);
    detail->addStretch();
    m_stack->addWidget(m_detail);
}

void ZReportTab::load()
{
    // Reloading leaves the detail page too: when the rows arrive, showList() makes the list
    // current.
    m_stack->setCurrentWidget(m_loading);
    DataFacade* db = &m_context.db();
    // The limit of 30 is also written out in the list's hint text, so the two have to change
    // together.
    fetch(
        QStringLiteral("Z report"), [db] { return db->getZReport(30); },
        [this](const QList<ZReportRow>& rows) {
            // m_rows must be replaced before the table is filled, since showList() reads it and
            // openShift() later uses the table row as an index into it.
            m_rows = rows;
            showList();
        });
}

void ZReportTab::showList()
{
    const auto money = [this](double v) { return m_money(v); };
    m_table->setRowCount(int(m_rows.size()));
    for (int r = 0; r < m_rows.size(); ++r) {
        const ZReportRow& z = m_rows.at(r);
        m_table->setItem(r, 0, w::item(z.shift_number));
        m_table->setItem(r, 1, w::item(z.cashier_name));
        m_table->setItem(r, 2, w::item(format::date(z.opened_at)));
        m_table->setItem(r, 3, w::item(QString::number(z.total_transactions)));
        m_table->setItem(r, 4, w::item(money(z.total_sales)));
        // variance is optional: a shift without one shows a dash, which can't be mistaken for a
        // drawer that balanced at zero.
        m_table->setItem(r, 5,
                         z.variance ? w::item(reports::signedMoney(*z.variance, money), {},
                                              w::colourOf(reports::varianceTone(*z.variance, QStringLiteral("danger"))))
                                    : w::item(QStringLiteral("—")));
        m_table->setItem(r, 6, w::item(z.status, QStringLiteral("grey")));
        m_table->setItem(r, 7, w::item(QStringLiteral("→")));
    }
    m_empty->setVisible(m_rows.isEmpty());
    m_table->setVisible(!m_rows.isEmpty());
    m_stack->setCurrentWidget(m_list);
}

// Shows a closed shift in two steps: title and tiles come at once from the row already loaded,
// then the payment and cash boxes arrive from a second query.
void ZReportTab::openShift(int row)
{
    if (row < 0 || row >= m_rows.size())
        return;
    const ZReportRow z = m_rows.at(row);
    const auto money = [this](double v) { return m_money(v); };
    // The shift number has to stay at the very end of the title, because the callback below tests
    // it with endsWith().
    m_title->setText(QStringLiteral("Z Report — Shift ") + z.shift_number);
    m_subtitle->setText(z.cashier_name + QStringLiteral(" · ") + format::dateTime(z.opened_at) + QStringLiteral(" → ") +
                        format::dateTime(z.closed_at));
    m_totalSales->setText(money(z.total_sales));
    m_transactions->setText(QString::number(z.total_transactions));
    m_refunds->setText(money(z.total_refunds));
    m_net->setText(money(z.net_sales));
    // Both boxes are emptied first, so the previous shift's lines don't stand under the new title
    // while the query runs.
    ui::clearLayout(m_methods);
    ui::clearLayout(m_cash);
    m_methods->addWidget(ui::label(QStringLiteral("Loading…"), QStringLiteral("reportHint")), 0, 0);
    m_stack->setCurrentWidget(m_detail);
    // The lines by method and the drawer's reconciliation, by the same rules as the X reading.
    DataFacade* db = &m_context.db();
    const qint64 id = z.id;
    runAsync(
        this, [db, id] { return db->getXReport(id); },
        [this, money, number = z.shift_number](const Outcome<XReport>& o) {
            if (!m_title->text().endsWith(number))
                return; // another shift is open now
            if (!o.ok()) {
                // On failure the reason replaces the loading line; the cash box stays empty and
                // the tiles keep the figures from the list row.
                ui::clearLayout(m_methods);
                m_methods->addWidget(ui::label(QStringLiteral("Could not load the payment figures: ") +
                                                   ui::Failure{o.error, o.kind}.words(),
                                               QStringLiteral("reportHint")),
                                     0, 0);
                return;
            }
            // showMethods() clears the grid itself, which also removes the loading line.
            showMethods(m_methods, o.value->sales, money);
            showCash(m_cash, o.value->drawer, QStringLiteral("z_"), QStringLiteral("danger"), money);
            // Emitted only once both boxes are filled; the early returns above skip it.
            emit shown();
        });
}

} // namespace kovira
