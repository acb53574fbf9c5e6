#include "app/ui/shifts/shift_report_dialog.h"

#include "app/ui/shifts/shift_text.h"

#include "app/common/async.h"
#include "app/common/formatters.h"
#include "app/printing/print_service.h"
#include "app/services/app_services.h"
#include "app/ui/shifts/shifts_screen.h"
#include "app/ui/widgets/screen_context.h"
#include "app/ui/widgets/widgets.h"
#include "host/clock.h"
#include "host/diag.h"

#include <QFrame>
#include <QGridLayout>
#include <QLocale>
#include <QStackedWidget>

namespace kovira {

namespace {

int& lastTab()
{
    static int tab = 0; // remembered for the life of the program
    return tab;
}

QString eventLabel(const QString& type)
{
    static const QHash<QString, QString> labels = {{"open", "Shift Opened"}, {"close", "Shift Closed"},
                                                   {"cash_in", "Cash In"},   {"cash_out", "Cash Out"},
                                                   {"sale", "Sale"},         {"refund", "Refund"}};
    return labels.value(type, type);
}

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
    auto* loading = ui::label(QStringLiteral("Loading report…"), QStringLiteral("reportLoading"), body());
    bodyLayout()->addWidget(loading);
    connect(this, &ModalDialog::closeRequested, this, &QWidget::close);
    open();
    ShiftService* shifts = &m_context.shiftService();
    runAsync(
        this, [shifts, shiftId] { return shifts->getShiftReport(shiftId); },
        [this, loading](const Outcome<QVariantMap>& outcome) {
            if (!outcome.ok()) {
                loading->setText(QStringLiteral("Could not load shift report. Please try again."));
                return;
            }
            loading->hide();
            m_report = *outcome.value;
            build();
        });
}

void ShiftReportDialog::build()
{
    const SqlRow shift = m_report.value(QStringLiteral("shift")).value<SqlRow>();
    setTitle(QStringLiteral("Shift Report — ") + shift.text(u"shift_number"));
    auto* bar = new QHBoxLayout;
    const QStringList names = {
        QStringLiteral("Summary"),
        QStringLiteral("Sales (%1)").arg(m_report.value(QStringLiteral("totalTransactions")).toLongLong()),
        QStringLiteral("Cash Drawer (%1)").arg(m_report.value(QStringLiteral("events")).toList().size())};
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
    m_tabs->addWidget(buildSummary());
    m_tabs->addWidget(buildSales());
    m_tabs->addWidget(buildDrawer());
    bodyLayout()->addWidget(m_tabs);
    showTab(lastTab());
}

void ShiftReportDialog::showTab(int index)
{
    if (!m_tabs || index < 0 || index >= m_tabs->count())
        return;
    lastTab() = index;
    m_tabs->setCurrentIndex(index);
    for (int i = 0; i < m_tabButtons.size(); ++i) {
        m_tabButtons[i]->setProperty("active", i == index);
        ui::repolish(m_tabButtons[i]);
    }
}

QWidget* ShiftReportDialog::buildSummary()
{
    const SqlRow shift = m_report.value(QStringLiteral("shift")).value<SqlRow>();
    auto* page = new QWidget;
    auto* l = new QVBoxLayout(page);
    auto* tiles = new QHBoxLayout;
    const QDateTime opened = format::fromStored(shift.text(u"opened_at"));
    const QDateTime closed =
        shift.isNull(u"closed_at") ? clock().now().toUTC() : format::fromStored(shift.text(u"closed_at"));
    const QString by = shift.text(u"opened_by_name");
    const QList<std::pair<QString, QString>> tileValues = {
        {QStringLiteral("Opened By"), by.isEmpty() ? QStringLiteral("—") : by},
        {QStringLiteral("Duration"),
         shifttext::duration(opened.isValid() ? qMax<qint64>(0, opened.secsTo(closed) / 60) : 0)},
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
    const double total = m_report.value(QStringLiteral("totalSales")).toDouble();
    const double profit = m_report.value(QStringLiteral("grossProfit")).toDouble();
    const qint64 count = m_report.value(QStringLiteral("totalTransactions")).toLongLong();
    l->addWidget(lineRow(page, QStringLiteral("Total Revenue"), m_money(total), QStringLiteral("totalRevenue"), true));
    l->addWidget(ui::label(QStringLiteral("%1 transactions").arg(count), QStringLiteral("fieldHint"), page));
    l->addWidget(lineRow(page, QStringLiteral("Gross Profit"), m_money(profit), QStringLiteral("grossProfit"), true));
    l->addWidget(ui::label(QStringLiteral("%1% margin").arg(total > 0 ? profit / total * 100 : 0.0, 0, 'f', 1),
                           QStringLiteral("marginLine"), page));
    l->addWidget(ui::label(QStringLiteral("Payment Methods"), QStringLiteral("cardTitle"), page));
    const QVariantList breakdown = m_report.value(QStringLiteral("paymentBreakdown")).toList();
    if (breakdown.isEmpty())
        l->addWidget(ui::label(QStringLiteral("No payments recorded"), QStringLiteral("pageText"), page));
    for (const QVariant& v : breakdown) {
        const QVariantMap m = v.toMap();
        const qint64 n = m.value(QStringLiteral("count")).toLongLong();
        l->addWidget(lineRow(page,
                             QStringLiteral("%1   %2 txn%3")
                                 .arg(m.value(QStringLiteral("method")).toString(), QString::number(n),
                                      n == 1 ? QString() : QStringLiteral("s")),
                             m_money(m.value(QStringLiteral("amount"))), QStringLiteral("methodAmount")));
    }
    l->addWidget(ui::label(QStringLiteral("Cash Reconciliation"), QStringLiteral("cardTitle"), page));
    l->addWidget(lineRow(page, QStringLiteral("Opening Float"), m_money(shift.value(u"opening_cash")),
                         QStringLiteral("recOpening")));
    l->addWidget(lineRow(page, QStringLiteral("Cash Sales"), m_money(m_report.value(QStringLiteral("cashSales"))),
                         QStringLiteral("recCash")));
    l->addWidget(lineRow(page, QStringLiteral("Cash In (float)"), m_money(m_report.value(QStringLiteral("cashIn"))),
                         QStringLiteral("recIn")));
    l->addWidget(lineRow(page, QStringLiteral("Cash Out (expenses)"),
                         m_money(m_report.value(QStringLiteral("cashOut"))), QStringLiteral("recOut"), false, true));
    l->addWidget(lineRow(page, QStringLiteral("Expected in Drawer"),
                         m_money(m_report.value(QStringLiteral("expectedCash"))), QStringLiteral("recExpected"), true));
    if (!shift.isNull(u"closing_cash"))
        l->addWidget(lineRow(page, QStringLiteral("Actual Count"), m_money(shift.value(u"closing_cash")),
                             QStringLiteral("recActual"), true));
    const double variance = m_report.value(QStringLiteral("variance")).toDouble();
    l->addWidget(lineRow(page, QStringLiteral("Variance"),
                         (variance >= 0 ? QStringLiteral("+") : QString()) + m_money(variance) +
                             (qAbs(variance) < 0.01 ? QStringLiteral(" ✓") : QString()),
                         QStringLiteral("recVariance")));
    l->addStretch();
    return page;
}

QWidget* ShiftReportDialog::buildSales()
{
    auto* page = new QWidget;
    auto* l = new QGridLayout(page);
    const QVariantList sales = m_report.value(QStringLiteral("sales")).toList();
    if (sales.isEmpty()) {
        l->addWidget(ui::label(QStringLiteral("No sales in this shift"), QStringLiteral("pageText"), page), 0, 0);
        return page;
    }
    const QStringList heads = {"Invoice", "Time", "Customer", "Items", "Total"};
    for (int c = 0; c < heads.size(); ++c)
        l->addWidget(ui::label(heads.at(c), QStringLiteral("tableHead"), page), 0, c);
    for (int r = 0; r < sales.size(); ++r) {
        const SqlRow s = sales.at(r).value<SqlRow>();
        const QString customer = s.text(u"customer_name");
        const QStringList cells = {s.text(u"sale_number"), shifttext::localTime(s.text(u"created_at")),
                                   customer.isEmpty() ? QStringLiteral("Walk-in") : customer, QStringLiteral("—"),
                                   m_money(s.value(u"total_amount"))};
        for (int c = 0; c < cells.size(); ++c)
            l->addWidget(ui::label(cells.at(c), QStringLiteral("reportCell"), page), r + 1, c);
    }
    l->setRowStretch(int(sales.size()) + 1, 1);
    return page;
}

QWidget* ShiftReportDialog::buildDrawer()
{
    auto* page = new QWidget;
    auto* l = new QVBoxLayout(page);
    for (const QVariant& v : m_report.value(QStringLiteral("events")).toList()) {
        const SqlRow e = v.value<SqlRow>();
        const QString type = e.text(u"event_type");
        const bool plus =
            type == QLatin1String("open") || type == QLatin1String("cash_in") || type == QLatin1String("sale");
        auto* row = new QFrame(page);
        row->setObjectName(QStringLiteral("card"));
        auto* rl = new QGridLayout(row);
        const QString notes = e.text(u"notes");
        rl->addWidget(ui::label(eventLabel(type) + (notes.isEmpty() ? QString() : QStringLiteral(" — ") + notes),
                                QStringLiteral("eventLabel"), row),
                      0, 0);
        rl->addWidget(
            ui::label(shifttext::localTime(e.text(u"performed_at")) +
                          (e.text(u"performer_name").isEmpty() ? QString()
                                                               : QStringLiteral(" · ") + e.text(u"performer_name")),
                      QStringLiteral("fieldHint"), row),
            1, 0);
        rl->addWidget(ui::label((plus ? QStringLiteral("+") : QStringLiteral("-")) + m_money(e.value(u"amount")),
                                QStringLiteral("eventAmount"), row),
                      0, 1, Qt::AlignRight);
        rl->addWidget(
            ui::label(QStringLiteral("Bal: ") + m_money(e.value(u"balance_after")), QStringLiteral("fieldHint"), row),
            1, 1, Qt::AlignRight);
        l->addWidget(row);
    }
    l->addStretch();
    return page;
}

void ShiftReportDialog::print()
{
    m_print->setEnabled(false);
    m_print->setText(QStringLiteral("Printing…"));
    DataFacade* db = &m_context.db();
    PrintService* printing = &m_context.printing();
    const QVariantMap report = m_report;
    runAsync(
        this,
        [db, printing, report] {
            const Settings settings = db->getSettings();
            printing->printShiftReport(report, settings, PrintService::forShiftReport(settings));
            return true;
        },
        [this](const Outcome<bool>& outcome) {
            m_print->setEnabled(true);
            m_print->setText(QStringLiteral("Print / PDF"));
            if (!outcome.ok())
                diag::err(QStringLiteral("Shift report print failed: ") + outcome.error); // shown to nobody, as agreed
        });
}

} // namespace kovira
