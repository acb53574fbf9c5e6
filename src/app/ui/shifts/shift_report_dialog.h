#pragma once

#include "app/shifts/shift_types.h"
#include "app/ui/widgets/modal_dialog.h"

#include <functional>

class QPushButton;
class QStackedWidget;

namespace kovira {

class ScreenContext;

// One shift's report in three tabs (Summary, Sales, Cash Drawer) with "Print / PDF".
// Opens on the tab last chosen.
class ShiftReportDialog : public ModalDialog
{
    Q_OBJECT
public:
    ShiftReportDialog(ScreenContext& context, qint64 shiftId);

    void showTab(int index);
    const std::optional<ShiftReport>& report() const { return m_report; }

private:
    void build();
    QWidget* buildSummary();
    QWidget* buildSales();
    QWidget* buildDrawer();
    void print();

    ScreenContext& m_context;
    std::function<QString(const QVariant&)> m_money;
    std::optional<ShiftReport> m_report;
    QStackedWidget* m_tabs = nullptr;
    QList<QPushButton*> m_tabButtons;
    QPushButton* m_print = nullptr;
};

} // namespace kovira
