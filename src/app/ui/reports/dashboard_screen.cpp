/*
 * Builds the dashboard once and fills it from four background reads. The constructor lays out the
 * tiles, the chart and the two lower cards, writes the starting figures with showStats({}) and
 * calls load last, because the answers write into those widgets. Each answer goes to its own show
 * method or straight to the chart, so the parts may arrive in any order. A read that fails ends in
 * a log line and a toast, and its widgets keep what they had.
 */
#include "app/ui/reports/dashboard_screen.h"

#include "app/catalog/catalog_rules.h"
#include "app/common/amounts.h"
#include "app/common/async.h"
#include "app/reports/report_text.h"
#include "app/services/data_facade.h"
#include "app/ui/reports/revenue_chart.h"
#include "app/ui/widgets/report_widgets.h"
#include "app/ui/widgets/screen_context.h"
#include "app/ui/widgets/tones.h"
#include "app/ui/widgets/widgets.h"
#include "host/diag.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QTableWidget>
#include <QVBoxLayout>

namespace kovira {

namespace w = reports::widgets;

// The money formatter is fetched once here and kept, so every amount written later goes through
// the same one. Each w::tile call returns the label for the figure and, through its last argument,
// hands back the line that goes with it.
DashboardScreen::DashboardScreen(ScreenContext& context, QWidget* parent)
    : QWidget(parent), m_context(context), m_money(context.moneyFormatter())
{
    setObjectName(QStringLiteral("screen_dashboard"));
    auto* outer = new QVBoxLayout(this);
    outer->setSpacing(12);

    auto* cards = new QHBoxLayout;
    m_revenue = w::tile(this, cards, QStringLiteral("Today's Revenue"), QStringLiteral("statRevenue"), &m_transactions);
    m_transactions->setObjectName(QStringLiteral("statTransactions"));
    QLabel* today = nullptr;
    m_profit = w::tile(this, cards, QStringLiteral("Gross Profit"), QStringLiteral("statProfit"), &today);
    today->setText(QStringLiteral("Today, excl. VAT"));
    w::setTone(m_profit, QStringLiteral("success"));
    QLabel* active = nullptr;
    m_products = w::tile(this, cards, QStringLiteral("Total Products"), QStringLiteral("statProducts"), &active);
    active->setText(QStringLiteral("Active items"));
    m_alerts = w::tile(this, cards, QStringLiteral("Stock Alerts"), QStringLiteral("statAlerts"), &m_outLine);
    m_outLine->setObjectName(QStringLiteral("statOutOfStock"));
    outer->addLayout(cards);

    QVBoxLayout* chartLayout = nullptr;
    QFrame* chartCard = ui::card(this, &chartLayout);
    // The 14 is spelt out here and again in load's getRevenueByDay(14). The chart draws however
    // many days it is given, so a change to one needs the other.
    chartLayout->addWidget(ui::label(QStringLiteral("Revenue — last 14 days"), QStringLiteral("cardTitle"), chartCard));
    // What the customer paid, VAT in it; only the profit leaves the VAT out.
    auto* vatNote = ui::label(QStringLiteral("Revenue includes VAT, less returns; gross profit excludes VAT."),
                              QStringLiteral("reportHint"), chartCard);
    vatNote->setObjectName(QStringLiteral("dashboardVatNote"));
    chartLayout->addWidget(vatNote);
    // The chart wants a function of double while m_money takes a QVariant, so a small lambda
    // converts. It holds a copy of the formatter and does not reach back into the screen.
    const auto money = m_money;
    m_chart = new RevenueChart([money](double v) { return money(v); }, chartCard);
    chartLayout->addWidget(m_chart, 1);
    outer->addWidget(chartCard, 2);

    auto* lower = new QHBoxLayout;
    QVBoxLayout* salesLayout = nullptr;
    QFrame* salesCard = ui::card(this, &salesLayout);
    salesLayout->addWidget(ui::label(QStringLiteral("Recent Sales"), QStringLiteral("cardTitle"), salesCard));
    m_sales = w::table(salesCard, QStringLiteral("recentSales"),
                       {QStringLiteral("Invoice"), QStringLiteral("Customer"), QStringLiteral("Items"),
                        QStringLiteral("Total"), QStringLiteral("Status")},
                       1);
    salesLayout->addWidget(m_sales, 1);
    m_noSales = w::notice(salesCard, QStringLiteral("noSales"), QStringLiteral("No sales yet today"));
    // Hidden until showSales has an answer, so an unfinished or failed read shows an empty table
    // and not the claim that nothing was sold.
    m_noSales->hide();
    salesLayout->addWidget(m_noSales, 1);
    lower->addWidget(salesCard, 3);

    QVBoxLayout* stockLayout = nullptr;
    QFrame* stockCard = ui::card(this, &stockLayout);
    stockLayout->addWidget(ui::label(QStringLiteral("⚠ Stock Alerts"), QStringLiteral("cardTitle"), stockCard));
    m_rule = ui::label(QString(), QStringLiteral("stockRule"), stockCard);
    m_rule->setWordWrap(true);
    stockLayout->addWidget(m_rule);
    m_stock = w::table(stockCard, QStringLiteral("stockAlerts"), {QStringLiteral("Product"), QString()}, 0);
    m_stock->horizontalHeader()->hide();
    stockLayout->addWidget(m_stock, 1);
    m_stockGood = w::notice(stockCard, QStringLiteral("stockGood"), QStringLiteral("All stock levels good ✓"));
    m_stockGood->hide();
    stockLayout->addWidget(m_stockGood, 1);
    lower->addWidget(stockCard, 2);
    outer->addLayout(lower, 3);

    showStats({});
    load();
}

// The first lambda of each pair runs on the worker and captures plain pointers or a copied user
// id, not this, so it touches no widget; the second does the showing. quietly is copied into those
// callbacks because they outlive this call.
void DashboardScreen::load()
{
    DataFacade* db = &m_context.db();
    SaleService* sales = &m_context.selling().sales;
    // Four reads, each on its own: one that fails leaves only its own part at zero, and says so.
    auto quietly = [this](const QString& what, const QString& error) {
        diag::err(QStringLiteral("[Dashboard] ") + what + QStringLiteral(" failed: ") + error);
        m_context.toast(QStringLiteral("Could not load the %1: %2").arg(what, error), QStringLiteral("error"));
    };
    runAsync(
        this, [db, viewer = m_context.user().userId] { return db->getDashboardStats(viewer); },
        [this, quietly](const Outcome<DashboardStats>& o) {
            if (!o.ok())
                return quietly(QStringLiteral("stats"), o.error);
            showStats(*o.value);
            // Emitted here and not in showStats, since the constructor also calls showStats and
            // that must not count as an arrival.
            emit statsShown();
        });
    runAsync(
        this, [db] { return db->getRevenueByDay(14); },
        [this, quietly](const Outcome<QList<DayRevenue>>& o) {
            if (!o.ok())
                return quietly(QStringLiteral("revenue by day"), o.error);
            m_chart->setDays(*o.value);
        });
    runAsync(
        this, [sales] { return sales->getSales(5); },
        [this, quietly](const Outcome<QList<SaleRecord>>& o) {
            if (!o.ok())
                return quietly(QStringLiteral("recent sales"), o.error);
            showSales(*o.value);
        });
    runAsync(
        this, [db] { return db->getStockAlerts(100); },
        [this, quietly](const Outcome<StockAlerts>& o) {
            if (!o.ok())
                return quietly(QStringLiteral("stock alerts"), o.error);
            showAlerts(*o.value);
        });
}

// Runs twice when the read succeeds, first with the empty figures and then with the answer, so
// every text is set in full and the alert tone and the profit card's visibility are set both ways.
void DashboardScreen::showStats(const DashboardStats& s)
{
    m_revenue->setText(m_money(s.totalRevenue));
    QString under = reports::transactions(s.todayTransactions);
    if (amounts::cents(s.returns) != 0)
        under += QStringLiteral(" · ") + m_money(s.returns) + QStringLiteral(" refunded");
    m_transactions->setText(under);
    m_rule->setText(catalog::lowStockRuleText(s.lowStockThreshold));
    m_profit->setText(m_money(s.totalProfit));
    m_profit->parentWidget()->setVisible(s.costsShown); // its card: profit is not every role's business
    m_products->setText(QString::number(s.totalProducts));
    // The two counts are simply added, so a product in both would count twice: 3 low and 2 out
    // give 5 on the tile, in the warning tone, with "2 out of stock" as its line.
    const qint64 alerts = s.lowStock + s.outOfStock;
    m_alerts->setText(QString::number(alerts));
    w::setTone(m_alerts, alerts > 0 ? QStringLiteral("warning") : QString());
    m_outLine->setText(QStringLiteral("%1 out of stock").arg(s.outOfStock));
}

// The row count comes first because setItem needs a row that exists. An empty list swaps the table
// for the notice.
void DashboardScreen::showSales(const QList<SaleRecord>& sales)
{
    m_sales->setRowCount(int(sales.size()));
    for (int r = 0; r < sales.size(); ++r) {
        const SaleRecord& s = sales.at(r);
        const QString state = s.state();
        m_sales->setItem(r, 0, w::item(s.number()));
        m_sales->setItem(r, 1, w::item(s.customer_name.isEmpty() ? QStringLiteral("Walk-in") : s.customer_name));
        m_sales->setItem(
            r, 2,
            w::item(s.items.size() == 1 ? QStringLiteral("1 item") : QStringLiteral("%1 items").arg(s.items.size())));
        m_sales->setItem(r, 3, w::item(m_money(s.total())));
        m_sales->setItem(r, 4, w::item(ui::saleStatusLabel(state), ui::saleStatusTone(state)));
    }
    m_sales->setVisible(!sales.isEmpty());
    m_noSales->setVisible(sales.isEmpty());
    emit salesShown();
}

void DashboardScreen::showAlerts(const StockAlerts& alerts)
{
    // Products counted in the totals but left out of the two lists. With 130 out of stock of which
    // 100 are listed, and 40 low that are all listed, more is 30 and the table gets 100 + 40 + 1 =
    // 141 rows.
    const qint64 more = (alerts.outTotal - alerts.out.size()) + (alerts.lowTotal - alerts.low.size());
    m_stock->setRowCount(int(alerts.out.size() + alerts.low.size() + (more > 0 ? 1 : 0)));
    // One counter runs through both loops and the closing line, so the out-of-stock products come
    // first. It steps on only with the second cell, once the row is complete.
    int r = 0;
    for (const StockAlert& a : alerts.out) {
        m_stock->setItem(r, 0, w::item(a.name));
        m_stock->setItem(r++, 1, w::item(QStringLiteral("Out of stock"), QStringLiteral("red")));
    }
    for (const StockAlert& a : alerts.low) {
        m_stock->setItem(r, 0, w::item(a.name));
        m_stock->setItem(r++, 1, w::item(QStringLiteral("%1 left").arg(a.quantity), QStringLiteral("amber")));
    }
    // A wholesaler can have thousands; the card shows the first of each and says how many more.
    if (more > 0) {
        m_stock->setItem(r, 0,
                         w::item(QStringLiteral("+ %1 more — see Inventory").arg(more), {}, QStringLiteral("#6b7280")));
        m_stock->setItem(r, 1, w::item(QString()));
    }
    const bool none = alerts.out.isEmpty() && alerts.low.isEmpty();
    m_stock->setVisible(!none);
    m_stockGood->setVisible(none);
    emit alertsShown();
}

} // namespace kovira
