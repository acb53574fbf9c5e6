#include "app/ui/reports/shift_report_tabs.h"

#include "app/common/async.h"
#include "app/common/formatters.h"
#include "app/reports/report_text.h"
#include "app/services/data_facade.h"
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
    grid->setColumnStretch(0, 1);
    layout->addWidget(frame);
    return grid;
}

void showVariance(QLabel* label, double variance, const QString& otherwise, const std::function<QString(double)>& money)
{
    label->setText(reports::signedMoney(variance, money));
    w::setTone(label, reports::varianceTone(variance, otherwise));
}

} // namespace

XReportTab::XReportTab(ScreenContext& context, ShiftContext& shifts, QWidget* parent)
    : ReportTab(parent), m_context(context), m_shifts(shifts), m_money(context.moneyFormatter())
{
    setObjectName(QStringLiteral("tab_x_report"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_stack = new QStackedWidget(this);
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
    body->addLayout(tiles);

    auto* columns = new QHBoxLayout;
    auto* left = new QVBoxLayout;
    section(m_body, left, QStringLiteral("Payment Breakdown"));
    m_breakdown = box(m_body, left, QStringLiteral("xBreakdown"));
    left->addStretch();
    columns->addLayout(left, 1);
    auto* right = new QVBoxLayout;
    section(m_body, right, QStringLiteral("Cash Reconciliation"));
    QGridLayout* cash = box(m_body, right);
    m_opening = w::line(m_body, cash, QStringLiteral("Opening Float"), QStringLiteral("xOpening"));
    m_cashSales = w::line(m_body, cash, QStringLiteral("Cash Sales"), QStringLiteral("xCashSales"));
    m_expected = w::line(m_body, cash, QStringLiteral("Expected in Drawer"), QStringLiteral("xExpected"));
    m_variance = w::line(m_body, cash, QStringLiteral("Variance"), QStringLiteral("xVariance"), true);
    // Nothing is counted mid-shift, so the variance set against the expected cash is the
    // drawer's own ledger: cash moved in or out, refunded or voided since the shift opened.
    m_drawer = ui::label(QString(), QStringLiteral("reportHint"), m_body);
    m_drawer->setWordWrap(true);
    cash->addWidget(m_drawer, cash->rowCount(), 0, 1, 2);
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
        if (isVisible())
            load();
    });
}

void XReportTab::load()
{
    const std::optional<SqlRow>& shift = m_shifts.activeShift();
    if (!shift) {
        // Whatever is still loading belongs to a shift that is gone.
        fetch(
            QStringLiteral("X report"), [] { return true; }, [this](bool) { m_stack->setCurrentWidget(m_noShift); });
        return;
    }
    if (m_stack->currentWidget() != m_body)
        m_stack->setCurrentWidget(m_loading);
    DataFacade* db = &m_context.db();
    const qint64 id = shift->integer(u"id");
    fetch(
        QStringLiteral("X report"), [db, id] { return db->getXReport(id); },
        [this](const XReport& x) { showReport(x); });
}

void XReportTab::showReport(const XReport& x)
{
    const auto money = [this](double v) { return m_money(v); };
    m_title->setText(QStringLiteral("X Report — Shift ") + x.shift_number);
    m_subtitle->setText(x.cashier_name + QStringLiteral(" · Opened ") + format::dateTime(x.opened_at));
    m_totalSales->setText(money(x.total_sales));
    m_transactions->setText(QString::number(x.total_transactions));
    m_average->setText(money(x.total_transactions > 0 ? x.total_sales / double(x.total_transactions) : 0));
    m_refunds->setText(money(x.total_refunds));
    ui::clearLayout(m_breakdown);
    if (x.payment_breakdown.isEmpty()) {
        m_breakdown->addWidget(ui::label(QStringLiteral("No payments recorded yet."), QStringLiteral("reportHint")), 0,
                               0, 1, 3);
    }
    for (int i = 0; i < x.payment_breakdown.size(); ++i) {
        const PaymentBreakdown& p = x.payment_breakdown.at(i);
        m_breakdown->addWidget(ui::label(p.method, QStringLiteral("breakdownMethod")), i, 0);
        m_breakdown->addWidget(ui::label(reports::transactions(p.count), QStringLiteral("reportHint")), i, 1);
        auto* amount = ui::label(money(p.amount), QStringLiteral("breakdownAmount"));
        amount->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        m_breakdown->addWidget(amount, i, 2);
    }
    m_opening->setText(money(x.opening_cash));
    m_cashSales->setText(money(x.cash_sales));
    m_expected->setText(money(x.expected_cash));
    showVariance(m_variance, x.drawer_balance - x.expected_cash, QStringLiteral("warning"), money);
    m_drawer->setText(QStringLiteral("Drawer ledger: %1 — cash in and out, cash refunds and voids since the shift "
                                     "opened make the difference.")
                          .arg(money(x.drawer_balance)));
    m_stack->setCurrentWidget(m_body);
}

ZReportTab::ZReportTab(ScreenContext& context, QWidget* parent)
    : ReportTab(parent), m_context(context), m_money(context.moneyFormatter())
{
    setObjectName(QStringLiteral("tab_z_report"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_stack = new QStackedWidget(this);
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
    netHint->setText(QStringLiteral("Sold less refunded"));
    detail->addLayout(tiles);
    auto* columns = new QHBoxLayout;
    auto* left = new QVBoxLayout;
    section(m_detail, left, QStringLiteral("Payment Methods"));
    QGridLayout* methods = box(m_detail, left);
    m_cash = w::line(m_detail, methods, QStringLiteral("Cash"), QStringLiteral("zCash"));
    m_card = w::line(m_detail, methods, QStringLiteral("Card"), QStringLiteral("zCard"));
    m_mobile = w::line(m_detail, methods, QStringLiteral("Mobile Money"), QStringLiteral("zMobile"));
    left->addStretch();
    columns->addLayout(left, 1);
    auto* right = new QVBoxLayout;
    section(m_detail, right, QStringLiteral("Cash Reconciliation"));
    QGridLayout* cash = box(m_detail, right);
    m_opening = w::line(m_detail, cash, QStringLiteral("Opening Float"), QStringLiteral("zOpening"));
    m_cashSales = w::line(m_detail, cash, QStringLiteral("Cash Sales"), QStringLiteral("zCashSales"));
    m_closing = w::line(m_detail, cash, QStringLiteral("Closing Cash"), QStringLiteral("zClosing"));
    m_variance = w::line(m_detail, cash, QStringLiteral("Variance"), QStringLiteral("zVariance"), true);
    right->addStretch();
    columns->addLayout(right, 1);
    detail->addLayout(columns);
    detail->addStretch();
    m_stack->addWidget(m_detail);
}

void ZReportTab::load()
{
    m_stack->setCurrentWidget(m_loading);
    DataFacade* db = &m_context.db();
    fetch(
        QStringLiteral("Z report"), [db] { return db->getZReport(30); },
        [this](const QList<ZReportRow>& rows) {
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
        m_table->setItem(r, 5,
                         w::item(reports::signedMoney(z.variance, money), {},
                                 w::colourOf(reports::varianceTone(z.variance, QStringLiteral("danger")))));
        m_table->setItem(r, 6, w::item(z.status, QStringLiteral("grey")));
        m_table->setItem(r, 7, w::item(QStringLiteral("→")));
    }
    m_empty->setVisible(m_rows.isEmpty());
    m_table->setVisible(!m_rows.isEmpty());
    m_stack->setCurrentWidget(m_list);
}

void ZReportTab::openShift(int row)
{
    if (row < 0 || row >= m_rows.size())
        return;
    const ZReportRow z = m_rows.at(row);
    const auto money = [this](double v) { return m_money(v); };
    m_title->setText(QStringLiteral("Z Report — Shift ") + z.shift_number);
    m_subtitle->setText(z.cashier_name + QStringLiteral(" · ") + format::dateTime(z.opened_at) + QStringLiteral(" → ") +
                        format::dateTime(z.closed_at));
    m_totalSales->setText(money(z.total_sales));
    m_transactions->setText(QString::number(z.total_transactions));
    m_refunds->setText(money(z.total_refunds));
    m_net->setText(QStringLiteral("…"));
    m_cash->setText(money(z.cash_sales));
    m_card->setText(money(z.card_sales));
    m_mobile->setText(money(z.mobile_money_sales));
    m_opening->setText(money(z.opening_cash));
    m_cashSales->setText(money(z.cash_sales));
    m_closing->setText(money(z.closing_cash));
    showVariance(m_variance, z.variance, QStringLiteral("danger"), money);
    m_stack->setCurrentWidget(m_detail);
    // What the shift's sales kept, refunds made on them since included: the closed total already
    // leaves refunded sales out, so subtracting the refunds from it would count them twice.
    DataFacade* db = &m_context.db();
    const qint64 id = z.id;
    runAsync(
        this, [db, id] { return db->getShiftNetSales(id); },
        [this, money, number = z.shift_number](const Outcome<double>& o) {
            if (!m_title->text().endsWith(number))
                return; // another shift is open now
            m_net->setText(o.ok() ? money(*o.value) : QStringLiteral("—"));
            emit shown();
        });
}

} // namespace kovira
