/*
 * Holds the report tabs behind a row of buttons and makes each tab the first time it is asked for.
 * A button click or a caller gives showTab a key; tab finds or builds the page, and showTab then
 * marks the button, brings the page forward and loads it again. The key ties the parts together:
 * the button list, m_make, m_tabs and m_buttons all use the same words.
 */
#include "app/ui/reports/reports_screen.h"

#include "app/ui/widgets/screen_context.h"

#include "app/ui/reports/exceptions_tab.h"
#include "app/ui/reports/shift_report_tabs.h"
#include "app/ui/reports/stock_report_tabs.h"
#include "app/ui/reports/vat_report_tab.h"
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
        {QStringLiteral("vat"), QStringLiteral("VAT")},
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
    // A tab is built when it is first shown: building all five made opening Reports stall.
    ScreenContext* screens = &context;
    ShiftContext* shift = &shifts;
    // Called again after the constructor has returned, so both contexts, held here by pointer,
    // must outlive this screen. A new key needs a branch here as well as a button above; without
    // the branch it gives null.
    m_make = [this, screens, shift](const QString& key) -> ReportTab* {
        if (key == QLatin1String("x_report"))
            return new XReportTab(*screens, *shift, m_stack);
        if (key == QLatin1String("z_report"))
            return new ZReportTab(*screens, m_stack);
        if (key == QLatin1String("low_stock"))
            return new LowStockTab(*screens, m_stack);
        if (key == QLatin1String("top_products"))
            return new TopProductsTab(*screens, m_stack);
        if (key == QLatin1String("vat"))
            return new VatReportTab(*screens, m_stack);
        if (key == QLatin1String("audit"))
            return new ExceptionsTab(*screens, m_stack);
        return nullptr;
    };
    m_toast = [screens](const QString& message) { screens->toast(message, QStringLiteral("error")); };
    // Comes last because showTab already uses the buttons, m_make and m_toast.
    showTab(QStringLiteral("x_report"));
}

// A key not yet built reads as null from m_tabs. An unknown key returns null and is not stored. A
// new tab is connected to the toast once, here, before showTab starts its first load.
ReportTab* ReportsScreen::tab(const QString& key)
{
    if (ReportTab* built = m_tabs.value(key))
        return built;
    ReportTab* built = m_make(key);
    if (!built)
        return nullptr;
    m_tabs.insert(key, built);
    m_stack->addWidget(built);
    connect(built, &ReportTab::failed, this, m_toast);
    return built;
}

void ReportsScreen::showTab(const QString& key)
{
    ReportTab* tab = this->tab(key);
    if (!tab)
        return;
    m_current = key;
    for (auto it = m_buttons.cbegin(); it != m_buttons.cend(); ++it) {
        // Only buttons whose state changes are touched. Qt does not apply a style sheet again when
        // a property changes, so the button has to be repolished.
        if (it.value()->property("active").toBool() != (it.key() == key)) {
            it.value()->setProperty("active", it.key() == key);
            ui::repolish(it.value());
        }
    }
    m_stack->setCurrentWidget(tab);
    tab->load();
}

} // namespace kovira
