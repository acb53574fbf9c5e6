/*
 * Shows the refunds, voids and discounts between two dates as tiles, filter pills and a table.
 * Loading and filtering are separate paths: load fetches the entries through ReportTab::fetch and
 * keeps them in m_entries, while setFilter only changes m_filter. Both end in rebuild, which works
 * out the tiles, pills and table again from those two fields. The constructor starts no load of
 * its own, so load has to be called from outside, as ReportsScreen::showTab does.
 */
#include "app/ui/reports/exceptions_tab.h"

#include "app/common/async.h"
#include "app/common/formatters.h"
#include "app/services/data_facade.h"
#include "app/ui/widgets/page_stack.h"
#include "app/ui/widgets/report_widgets.h"
#include "app/ui/widgets/screen_context.h"
#include "app/ui/widgets/widgets.h"
#include "host/clock.h"
#include "host/diag.h"

#include <QDateEdit>
#include <QHBoxLayout>
#include <QStackedWidget>
#include <QTableWidget>
#include <QVBoxLayout>

namespace kovira {

namespace w = reports::widgets;

ExceptionsTab::ExceptionsTab(ScreenContext& context, QWidget* parent)
    : ReportTab(parent), m_context(context), m_money(context.moneyFormatter())
{
    setObjectName(QStringLiteral("tab_audit"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* dates = new QHBoxLayout;
    // UTC calendar dates, as the entries are compared.
    const QDate today = clock().now().toUTC().date();
    dates->addWidget(ui::label(QStringLiteral("From"), QStringLiteral("fieldLabel"), this));
    // The period opens 30 days before today: if today is the 31st of a month, From shows the 1st
    // of that month.
    m_from = w::dateField(this, QStringLiteral("exceptionsFrom"), today.addDays(-30));
    dates->addWidget(m_from);
    dates->addWidget(ui::label(QStringLiteral("To"), QStringLiteral("fieldLabel"), this));
    m_to = w::dateField(this, QStringLiteral("exceptionsTo"), today);
    dates->addWidget(m_to);
    auto* apply = ui::button(QStringLiteral("✓ Apply"), QStringLiteral("exceptionsApply"), this);
    connect(apply, &QPushButton::clicked, this, &ExceptionsTab::load);
    dates->addWidget(apply);
    dates->addStretch();
    dates->addWidget(ui::label(QStringLiteral("Amounts include VAT."), QStringLiteral("reportHint"), this));
    outer->addLayout(dates);
    // Connected after both fields hold their first dates, so setting those cannot start a load
    // before the pages below exist.
    connect(m_from, &QDateEdit::dateChanged, this, &ExceptionsTab::load);
    connect(m_to, &QDateEdit::dateChanged, this, &ExceptionsTab::load);

    m_stack = new ui::PageStack(this);
    outer->addWidget(m_stack, 1);
    m_loading = w::notice(m_stack, QStringLiteral("exceptionsLoading"), QStringLiteral("Loading…"));
    m_stack->addWidget(m_loading);
    m_body = new QWidget(m_stack);
    auto* body = new QVBoxLayout(m_body);
    body->setContentsMargins(0, 0, 0, 0);
    auto* tiles = new QHBoxLayout;
    m_refunds = w::tile(m_body, tiles, QStringLiteral("Refunds"), QStringLiteral("exceptionRefunds"), &m_refundSum);
    m_voids = w::tile(m_body, tiles, QStringLiteral("Voids"), QStringLiteral("exceptionVoids"), &m_voidSum);
    m_discounts =
        w::tile(m_body, tiles, QStringLiteral("Discounts"), QStringLiteral("exceptionDiscounts"), &m_discountSum);
    m_impact = w::tile(m_body, tiles, QStringLiteral("Total Impact"), QStringLiteral("exceptionImpact"));
    body->addLayout(tiles);
    auto* pills = new QHBoxLayout;
    for (const QString& type :
         {QStringLiteral("all"), QStringLiteral("refund"), QStringLiteral("void"), QStringLiteral("discount")}) {
        QPushButton* b = w::pill(m_body, pills, QStringLiteral("exceptionFilter_") + type);
        // Captures type by value: the loop variable is a reference into a list that is gone once
        // the loop ends, well before a click.
        connect(b, &QPushButton::clicked, this, [this, type] { setFilter(type); });
        m_pills << b;
    }
    pills->addStretch();
    body->addLayout(pills);
    m_empty = w::emptyState(m_body, QStringLiteral("✅"), QStringLiteral("exceptionsEmpty"),
                            QStringLiteral("No entries found for this period."));
    body->addWidget(m_empty);
    m_table = w::table(m_body, QStringLiteral("exceptionsTable"),
                       {QStringLiteral("Type"), QStringLiteral("Reference"), QStringLiteral("Date"),
                        QStringLiteral("Detail"), QStringLiteral("Served By"), QStringLiteral("Amount")},
                       3);
    body->addWidget(m_table, 1);
    m_stack->addWidget(m_body);
}

// The dates are copied to ISO text first, so the worker reads no widget. Each date change starts
// another load while earlier ones may still be running; fetch drops every answer but the newest.
void ExceptionsTab::load()
{
    m_stack->setCurrentWidget(m_loading);
    DataFacade* db = &m_context.db();
    const QString from = m_from->date().toString(Qt::ISODate);
    const QString to = m_to->date().toString(Qt::ISODate);
    fetch(
        QStringLiteral("exceptions list"), [db, from, to] { return db->getAuditLog(from, to); },
        [this](const QList<ExceptionEntry>& entries) {
            // Stored first because rebuild reads m_entries; the page is switched last so that it
            // comes up already filled.
            m_entries = entries;
            rebuild();
            m_stack->setCurrentWidget(m_body);
        });
}

// Works on the entries already held, with no new read. The text is not checked: one that matches
// no entry gives an empty list and an impact of zero.
void ExceptionsTab::setFilter(const QString& type)
{
    m_filter = type;
    rebuild();
}

// The three type tiles and the pill counts cover the whole period, while the table and Total
// Impact follow the filter. With refunds of 20 and 30 and a discount of 5, "all" gives an impact
// of 55 and "refund" gives 50, yet the discount tile still shows 1 and the sum of 5.
void ExceptionsTab::rebuild()
{
    qint64 counts[3] = {0, 0, 0};
    double sums[3] = {0, 0, 0};
    const QStringList types = {QStringLiteral("refund"), QStringLiteral("void"), QStringLiteral("discount")};
    QList<ExceptionEntry> shown;
    double impact = 0;
    for (const ExceptionEntry& e : m_entries) {
        // The position in types is also the index into counts and sums. Any other type gives -1
        // and stays out of the three tiles, though it still counts under All.
        const qsizetype t = types.indexOf(e.type);
        if (t >= 0) {
            ++counts[t];
            sums[t] += e.amount;
        }
        if (m_filter == QLatin1String("all") || e.type == m_filter) {
            shown.append(e);
            impact += e.amount;
        }
    }
    m_refunds->setText(QString::number(counts[0]));
    m_refundSum->setText(m_money(sums[0]));
    m_voids->setText(QString::number(counts[1]));
    m_voidSum->setText(m_money(sums[1]));
    m_discounts->setText(QString::number(counts[2]));
    m_discountSum->setText(m_money(sums[2]));
    m_impact->setText(m_money(impact));
    // Same order as the constructor made the pills, since texts and buttons are matched by
    // position.
    const QStringList labels = {
        QStringLiteral("All (%1)").arg(m_entries.size()), QStringLiteral("Refunds (%1)").arg(counts[0]),
        QStringLiteral("Voids (%1)").arg(counts[1]), QStringLiteral("Discounts (%1)").arg(counts[2])};
    for (int i = 0; i < m_pills.size(); ++i)
        m_pills[i]->setText(labels.at(i));
    w::markActive(m_pills, QStringLiteral("exceptionFilter_") + m_filter);
    m_table->setRowCount(int(shown.size()));
    for (int r = 0; r < shown.size(); ++r) {
        const ExceptionEntry& e = shown.at(r);
        const bool discount = e.type == QLatin1String("discount");
        QTableWidgetItem* type =
            e.type == QLatin1String("refund") ? w::item(QStringLiteral("Refund"), QStringLiteral("red"))
            : e.type == QLatin1String("void") ? w::item(QStringLiteral("Void"), QStringLiteral("amber"))
                                              : w::item(QStringLiteral("Discount"), QStringLiteral("blue"));
        m_table->setItem(r, 0, type);
        m_table->setItem(r, 1, w::item(e.reference));
        m_table->setItem(r, 2, w::item(format::dateTime(e.date)));
        m_table->setItem(r, 3, w::item(e.detail));
        m_table->setItem(r, 4, w::item(e.served_by));
        // The minus is only put in front of the text; the sums above take amount as it comes.
        m_table->setItem(r, 5,
                         w::item((discount ? QStringLiteral("-") : QString()) + m_money(e.amount), {},
                                 discount ? w::kInfo : w::kDanger));
    }
    m_empty->setVisible(shown.isEmpty());
    m_table->setVisible(!shown.isEmpty());
}

} // namespace kovira
