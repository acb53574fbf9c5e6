#pragma once

#include "app/ui/widgets/page_stack.h"

#include <QHash>
#include <QWidget>

#include <functional>

class QPushButton;

namespace kovira {

class ReportTab;
class ScreenContext;
class ShiftContext;

// Five read-only reports on tabs; a tab loads its data each time it is shown.
class ReportsScreen : public QWidget
{
    Q_OBJECT
public:
    ReportsScreen(ScreenContext& context, ShiftContext& shifts, QWidget* parent = nullptr);

    // x_report, z_report, low_stock, top_products, audit
    void showTab(const QString& key);
    // The tab, built now if it was not yet shown.
    ReportTab* tab(const QString& key);
    QString currentTab() const { return m_current; }

private:
    QHash<QString, ReportTab*> m_tabs;
    std::function<ReportTab*(const QString&)> m_make;
    std::function<void(const QString&)> m_toast;
    QHash<QString, QPushButton*> m_buttons;
    ui::PageStack* m_stack;
    QString m_current;
};

} // namespace kovira
