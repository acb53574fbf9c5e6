#include "app/ui/reports/reports_screen.h"

#include "app/ui/widgets/screen_context.h"

#include "app/ui/reports/exceptions_tab.h"
#include "app/ui/reports/shift_report_tabs.h"
#include "app/ui/reports/stock_report_tabs.h"
#include "app/ui/widgets/page_stack.h"
#include "app/ui/widgets/widgets.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace kovira {

ReportsScreen::ReportsScreen(ScreenContext& context, ShiftContext& shifts, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("screen_reports"));
    auto* outer = new QVBoxLayout(this);
    QVBoxLayout* layout = nullptr;
    QFrame* card = ui::card(this, &layout);
    outer->addWidget(card);
    auto* bar = new QHBoxLayout;
    bar->setSpacing(0);
    layout->addLayout(bar);
    m_stack = new ui::PageStack(card);
    layout->addWidget(m_stack, 1);
    const QList<std::pair<QString, QString>> tabs = {
        {QStringLiteral("x_report"), QStringLiteral("X Report")},
        {QStringLiteral("z_report"), QStringLiteral("Z Report")},
        {QStringLiteral("low_stock"), QStringLiteral("Low Stock")},
        {QStringLiteral("top_products"), QStringLiteral("Top Products")},
        {QStringLiteral("audit"), QStringLiteral("Audit Log")},
    };
    for (const auto& [key, text] : tabs) {
        auto* b = ui::button(text, QStringLiteral("reportTab_") + key, card);
        b->setProperty("reportTab", true);
        connect(b, &QPushButton::clicked, this, [this, key] { showTab(key); });
        bar->addWidget(b);
        m_buttons.insert(key, b);
    }
    bar->addStretch();
    m_tabs.insert(QStringLiteral("x_report"), new XReportTab(context, shifts, m_stack));
    m_tabs.insert(QStringLiteral("z_report"), new ZReportTab(context, m_stack));
    m_tabs.insert(QStringLiteral("low_stock"), new LowStockTab(context, m_stack));
    m_tabs.insert(QStringLiteral("top_products"), new TopProductsTab(context, m_stack));
    m_tabs.insert(QStringLiteral("audit"), new ExceptionsTab(context, m_stack));
    for (const auto& [key, text] : tabs) {
        m_stack->addWidget(m_tabs.value(key));
        connect(m_tabs.value(key), &ReportTab::failed, this,
                [&context](const QString& message) { context.toast(message, QStringLiteral("error")); });
    }
    showTab(QStringLiteral("x_report"));
}

void ReportsScreen::showTab(const QString& key)
{
    ReportTab* tab = m_tabs.value(key);
    if (!tab)
        return;
    m_current = key;
    for (auto it = m_buttons.cbegin(); it != m_buttons.cend(); ++it) {
        it.value()->setProperty("active", it.key() == key);
        ui::repolish(it.value());
    }
    m_stack->setCurrentWidget(tab);
    tab->load();
}

} // namespace kovira
