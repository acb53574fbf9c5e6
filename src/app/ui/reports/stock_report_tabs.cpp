/*
 * Shows two product reports: stock alerts, and the best sellers. The low stock tab asks the
 * database for one filter at a time, in pages of 200 rows that are appended as the table scrolls;
 * changing the filter starts again from the first page. The top products tab queries its list once
 * per load() and re-sorts it in memory. In both, the callback stores the rows in m_rows and
 * rebuild() writes them to the table, so m_rows has to be up to date before rebuild() runs.
 */
#include "app/ui/reports/stock_report_tabs.h"
#include "app/common/setting_keys.h"

#include "app/catalog/catalog_rules.h"
#include "app/common/async.h"
#include "app/common/formatters.h"
#include "app/services/data_facade.h"
#include "app/ui/widgets/page_stack.h"
#include "app/ui/widgets/report_widgets.h"
#include "app/ui/widgets/screen_context.h"
#include "app/ui/widgets/widgets.h"
#include "host/diag.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QProgressBar>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace kovira {

namespace w = reports::widgets;

LowStockTab::LowStockTab(ScreenContext& context, QWidget* parent)
    : ReportTab(parent), m_context(context), m_money(context.moneyFormatter())
{
    setObjectName(QStringLiteral("tab_low_stock"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_stack = new ui::PageStack(this);
    outer->addWidget(m_stack);
    m_loading = w::notice(m_stack, QStringLiteral("lowLoading"), QStringLiteral("Loading…"));
    m_stack->addWidget(m_loading);

    m_body = new QWidget(m_stack);
    auto* body = new QVBoxLayout(m_body);
    body->setContentsMargins(0, 0, 0, 0);
    auto* tiles = new QHBoxLayout;
    m_out = w::tile(m_body, tiles, QStringLiteral("Out of Stock"), QStringLiteral("lowOutCount"));
    w::setTone(m_out, QStringLiteral("danger"));
    m_low = w::tile(m_body, tiles, QStringLiteral("Low Stock"), QStringLiteral("lowLowCount"));
    w::setTone(m_low, QStringLiteral("warning"));
    m_soon = w::tile(m_body, tiles, QStringLiteral("Reorder Soon"), QStringLiteral("lowSoonCount"));
    w::setTone(m_soon, QStringLiteral("info"));
    body->addLayout(tiles);
    m_rule = ui::label(QString(), QStringLiteral("stockRule"), m_body);
    m_rule->setWordWrap(true);
    body->addWidget(m_rule);
    auto* pills = new QHBoxLayout;
    // The order here fixes the order of m_pills, and rebuild() assigns its labels by position, so
    // both lists must change together. The level is also part of the pill's name, by which
    // markActive() is told which one is active.
    for (const QString& level :
         {QStringLiteral("all"), QStringLiteral("critical"), QStringLiteral("low"), QStringLiteral("warning")}) {
        QPushButton* b = w::pill(m_body, pills, QStringLiteral("lowFilter_") + level);
        connect(b, &QPushButton::clicked, this, [this, level] { setFilter(level); });
        m_pills << b;
    }
    pills->addStretch();
    body->addLayout(pills);

    m_empty = w::emptyState(m_body, QStringLiteral("✅"), QStringLiteral("lowEmpty"),
                            QStringLiteral("No stock alerts for this filter."));
    body->addWidget(m_empty);
    m_table = w::table(m_body, QStringLiteral("lowTable"),
                       {QStringLiteral("SKU"), QStringLiteral("Product"), QStringLiteral("Category"),
                        QStringLiteral("In Stock"), QStringLiteral("Min Level"), QStringLiteral("Reorder At"),
                        QStringLiteral("Price"), QStringLiteral("Alert")},
                       1);
    body->addWidget(m_table, 1);
    connect(m_table->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        // Loading starts shortly before the end: with a maximum of 400, from a value of 395. This
        // can fire repeatedly while scrolling; fetchMore() ignores the extra calls.
        if (value >= m_table->verticalScrollBar()->maximum() - 5)
            fetchMore();
    });
    m_stack->addWidget(m_body);
}

namespace {
// The page size is both the query limit and the test for a further page, so the two uses must
// share this constant.
constexpr int kLowStockPage = 200;

// Turns the filter name into the level number for the query. "all", like a name that isn't listed,
// gives no level.
std::optional<int> levelOf(const QString& filter)
{
    if (filter == QLatin1String("critical"))
        return 0;
    if (filter == QLatin1String("low"))
        return 1;
    if (filter == QLatin1String("warning"))
        return 2;
    return std::nullopt;
}
} // namespace

void LowStockTab::load()
{
    // When rows are already showing they stay until the new ones arrive, so a filter change
    // doesn't flash the loading page.
    if (m_rows.isEmpty())
        m_stack->setCurrentWidget(m_loading);
    DataFacade* db = &m_context.db();
    const std::optional<int> level = levelOf(m_filter);
    // The counts are kept with every stock change; the rows come a page at a time as the
    // table scrolls, so a catalogue with thousands of alerts opens at once.
    fetch(
        QStringLiteral("low stock report"),
        [db, level] {
            return std::tuple(db->getStockAlertCounts(), db->getLowStockReport(level, 0, kLowStockPage),
                              catalog::lowStockThreshold(settings::lowStockThreshold.text(db->getSettings())));
        },
        [this](const std::tuple<StockAlertCounts, QList<LowStockRow>, int>& report) {
            m_counts = std::get<0>(report);
            m_rows = std::get<1>(report);
            // A full page means there may be more: 200 rows set m_more, 137 clear it. If exactly
            // 200 exist, the next fetch returns none and clears it.
            m_more = m_rows.size() == kLowStockPage;
            m_rule->setText(catalog::lowStockRuleText(std::get<2>(report)) +
                            QStringLiteral(" Reorder soon: above that, up to the reorder point."));
            // rebuild() fills only rows beyond the table's current count, so the table must be
            // emptied first; otherwise rows of the previous filter would remain.
            m_table->setRowCount(0);
            rebuild();
            m_stack->setCurrentWidget(m_body);
        });
}

void LowStockTab::setFilter(const QString& level)
{
    m_filter = level;
    load();
}

void LowStockTab::fetchMore()
{
    if (!m_more || m_fetching)
        return;
    // Only one page is requested at a time; a second request before the answer would use the same
    // offset and bring the same rows.
    m_fetching = true;
    DataFacade* db = &m_context.db();
    const std::optional<int> level = levelOf(m_filter);
    // The rows already held give the offset: 200 after the first page, 400 after the second.
    const int offset = int(m_rows.size());
    const QString filter = m_filter;
    runAsync(
        this, [db, level, offset] { return db->getLowStockReport(level, offset, kLowStockPage); },
        [this, filter, offset](const Outcome<QList<LowStockRow>>& page) {
            // Cleared before the checks below, since an early return with the flag still set would
            // block further pages.
            m_fetching = false;
            // For example, a page asked for at offset 400 is dropped if a reload has cut m_rows
            // back to 200; appending it would leave a gap.
            if (filter != m_filter || offset != m_rows.size())
                return; // the filter changed or the tab reloaded meanwhile
            if (!page.ok()) {
                // After a failure scrolling doesn't retry; the rows so far stay, and the next
                // successful load() works out m_more afresh.
                m_more = false;
                emit failed(QStringLiteral("Could not load more of the low stock report: ") + page.error);
                return;
            }
            m_rows += *page.value;
            m_more = page.value->size() == kLowStockPage;
            rebuild();
        });
}

void LowStockTab::rebuild()
{
    // The counts come from the database for all levels, not from m_rows, so tiles and pills don't
    // depend on the filter or on how many pages are loaded. Counts of 3, 5 and 7 give "All (15)".
    const qint64 out = m_counts.out, low = m_counts.low, soon = m_counts.soon;
    m_out->setText(QString::number(out));
    m_low->setText(QString::number(low));
    m_soon->setText(QString::number(soon));
    const QStringList labels = {QStringLiteral("All (%1)").arg(out + low + soon),
                                QStringLiteral("Out of Stock (%1)").arg(out), QStringLiteral("Low (%1)").arg(low),
                                QStringLiteral("Reorder Soon (%1)").arg(soon)};
    for (int i = 0; i < m_pills.size(); ++i)
        m_pills[i]->setText(labels.at(i));
    w::markActive(m_pills, QStringLiteral("lowFilter_") + m_filter);

    // Only the rows not yet in the table are filled: a page appended while scrolling.
    const int from = m_table->rowCount();
    // Growing the table keeps the cells it has: from 200 to 400 rows, the loop fills 200 to 399.
    m_table->setRowCount(int(m_rows.size()));
    for (int i = from; i < m_rows.size(); ++i) {
        const LowStockRow& r = m_rows.at(i);
        const bool critical = r.alert_level == QLatin1String("critical");
        m_table->setItem(i, 0, w::item(r.sku));
        m_table->setItem(i, 1, w::item(r.name));
        m_table->setItem(i, 2, w::item(r.category_name));
        m_table->setItem(i, 3, w::item(QString::number(r.quantity_available), {}, critical ? w::kDanger : QString()));
        m_table->setItem(i, 4, w::item(QString::number(r.min_stock_level)));
        m_table->setItem(i, 5, w::item(QString::number(r.reorder_point)));
        m_table->setItem(i, 6, w::item(m_money(r.selling_price)));
        // Critical and low are matched by name; any other level falls through to Reorder Soon.
        if (critical)
            m_table->setItem(i, 7, w::item(QStringLiteral("⚠ Out of Stock"), QStringLiteral("red")));
        else if (r.alert_level == QLatin1String("low"))
            m_table->setItem(i, 7, w::item(QStringLiteral("Low Stock"), QStringLiteral("amber")));
        else
            m_table->setItem(i, 7, w::item(QStringLiteral("Reorder Soon"), QStringLiteral("blue")));
    }
    m_empty->setVisible(m_rows.isEmpty());
    m_table->setVisible(!m_rows.isEmpty());
}

TopProductsTab::TopProductsTab(ScreenContext& context, QWidget* parent)
    : ReportTab(parent), m_context(context), m_money(context.moneyFormatter())
{
    setObjectName(QStringLiteral("tab_top_products"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_stack = new ui::PageStack(this);
    outer->addWidget(m_stack);
    m_loading = w::notice(m_stack, QStringLiteral("topLoading"), QStringLiteral("Loading…"));
    m_stack->addWidget(m_loading);

    m_body = new QWidget(m_stack);
    auto* body = new QVBoxLayout(m_body);
    body->setContentsMargins(0, 0, 0, 0);
    auto* tiles = new QHBoxLayout;
    QLabel* unique = nullptr;
    m_count = w::tile(m_body, tiles, QStringLiteral("Products Sold"), QStringLiteral("topCount"), &unique);
    unique->setText(QStringLiteral("unique products"));
    m_units = w::tile(m_body, tiles, QStringLiteral("Total Units"), QStringLiteral("topUnits"));
    m_revenue = w::tile(m_body, tiles, QStringLiteral("Total Revenue"), QStringLiteral("topRevenue"));
    body->addLayout(tiles);
    auto* sort = new QHBoxLayout;
    sort->addWidget(ui::label(QStringLiteral("Sort by:"), QStringLiteral("reportHint"), m_body));
    for (const auto& [key, text] : {std::pair{QStringLiteral("revenue"), QStringLiteral("Revenue")},
                                    std::pair{QStringLiteral("quantity"), QStringLiteral("Quantity Sold")}}) {
        QPushButton* b = w::pill(m_body, sort, QStringLiteral("topSort_") + key);
        b->setText(text);
        connect(b, &QPushButton::clicked, this, [this, key] { sortBy(key); });
        m_pills << b;
    }
    sort->addStretch();
    sort->addWidget(
        ui::label(QStringLiteral("Revenue includes VAT, less returns."), QStringLiteral("reportHint"), m_body));
    body->addLayout(sort);
    m_empty = w::notice(m_body, QStringLiteral("topEmpty"), QStringLiteral("No sales data yet."));
    body->addWidget(m_empty);
    m_table = w::table(m_body, QStringLiteral("topTable"),
                       {QStringLiteral("#"), QStringLiteral("Product"), QStringLiteral("Category"),
                        QStringLiteral("Times Sold"), QStringLiteral("Total Units"), QStringLiteral("Last 30 Days"),
                        QStringLiteral("Avg Price"), QStringLiteral("Total Revenue"), QStringLiteral("Revenue %")},
                       1);
    m_table->horizontalHeader()->setSectionResizeMode(8, QHeaderView::Fixed);
    m_table->setColumnWidth(8, 150);
    body->addWidget(m_table, 1);
    m_stack->addWidget(m_body);
}

void TopProductsTab::load()
{
    m_stack->setCurrentWidget(m_loading);
    DataFacade* db = &m_context.db();
    // The service is asked for 50 products; the tiles and shares below are worked out from those
    // alone.
    fetch(
        QStringLiteral("top products report"), [db] { return db->getTopProductsReport(50); },
        [this](const QList<TopProductRow>& rows) {
            m_rows = rows;
            rebuild();
            m_stack->setCurrentWidget(m_body);
        });
}

// Re-sorts the rows in memory without a query, so it can run before a load() has finished and then
// works on the rows held so far.
void TopProductsTab::sortBy(const QString& key)
{
    m_sort = key;
    rebuild();
}

void TopProductsTab::rebuild()
{
    w::markActive(m_pills, QStringLiteral("topSort_") + m_sort);
    // A copy is sorted, so m_rows keeps the order it was loaded in. With a stable sort, equal
    // products then fall in that order whichever sort was used before.
    QList<TopProductRow> rows = m_rows;
    // A key other than "quantity" sorts by revenue.
    if (m_sort == QLatin1String("quantity"))
        std::stable_sort(rows.begin(), rows.end(), [](const TopProductRow& a, const TopProductRow& b) {
            return a.total_quantity_sold > b.total_quantity_sold;
        });
    else
        std::stable_sort(rows.begin(), rows.end(), [](const TopProductRow& a, const TopProductRow& b) {
            return a.total_revenue > b.total_revenue;
        });
    // Totals are summed over the loaded rows, so each share below is a part of this list's
    // revenue.
    qint64 units = 0;
    double revenue = 0;
    for (const TopProductRow& r : rows) {
        units += r.total_quantity_sold;
        revenue += r.total_revenue;
    }
    m_count->setText(QString::number(rows.size()));
    m_units->setText(QString::number(units));
    m_revenue->setText(m_money(revenue));
    m_table->setRowCount(int(rows.size()));
    for (int i = 0; i < rows.size(); ++i) {
        const TopProductRow& r = rows.at(i);
        QTableWidgetItem* rank = w::item(QString::number(i + 1), {}, i < 3 ? ui::kBrandColor : QString());
        if (i < 3) {
            QFont bold = rank->font();
            bold.setBold(true);
            rank->setFont(bold);
        }
        m_table->setItem(i, 0, rank);
        // Name and SKU share the cell on two lines, which is why row heights are adjusted after
        // the loop.
        m_table->setItem(i, 1, w::item(r.name + u'\n' + r.sku));
        m_table->setItem(i, 2, w::item(r.category_name));
        m_table->setItem(i, 3, w::item(QString::number(r.times_sold)));
        m_table->setItem(i, 4, w::item(QString::number(r.total_quantity_sold)));
        m_table->setItem(i, 5,
                         w::item(QStringLiteral("%1 units").arg(r.quantity_sold_last_30_days),
                                 r.quantity_sold_last_30_days > 0 ? QStringLiteral("green") : QStringLiteral("grey")));
        m_table->setItem(i, 6, w::item(m_money(r.average_selling_price)));
        m_table->setItem(i, 7, w::item(m_money(r.total_revenue)));
        // The share is a percentage of the summed revenue, with 0 when that sum isn't positive:
        // 250 of 2000 gives 12.5.
        const double share = revenue > 0 ? r.total_revenue / revenue * 100 : 0;
        auto* bar = new QProgressBar;
        bar->setObjectName(QStringLiteral("revenueShare"));
        // The bar counts tenths of a percent, as it takes whole numbers only: 12.5 becomes 125 of
        // 1000, while the text shows one decimal.
        bar->setRange(0, 1000);
        bar->setValue(int(std::lround(share * 10)));
        bar->setFormat(format::decimal(share, 1, false) + u'%');
        bar->setTextVisible(true);
        m_table->setCellWidget(i, 8, bar);
        // The cell's item carries the same text, since a cell widget isn't part of the table's
        // model.
        m_table->setItem(i, 8, w::item(format::decimal(share, 1, false) + u'%'));
    }
    m_table->resizeRowsToContents();
    m_empty->setVisible(rows.isEmpty());
    m_table->setVisible(!rows.isEmpty());
}

} // namespace kovira
