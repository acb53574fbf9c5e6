#pragma once

#include "app/ledger/ledger.h"
#include "app/ui/reports/report_tab.h"

class QDateEdit;
class QLabel;
class QTableWidget;

namespace kovira {

class ScreenContext;
namespace ui {
class PageStack;
}

// VAT for a period of the shop's days, by tax class: sales with the VAT in them, returns made in
// the period, the VAT due; saved as CSV for the accountant, with the period's sale lines beside it.
class VatReportTab : public ReportTab
{
    Q_OBJECT
public:
    explicit VatReportTab(ScreenContext& context, QWidget* parent = nullptr);
    void load() override;
    void exportCsv();
    // Every line sold in the chosen days, one row each, to a file the user picks.
    void exportSaleLines();

private:
    ScreenContext& m_context;
    std::function<QString(const QVariant&)> m_money;
    ledger::VatFigures m_figures;
    QDate m_first, m_last; // of the figures shown
    QDateEdit* m_from;
    QDateEdit* m_to;
    QLabel* m_due;
    QTableWidget* m_table;
};

} // namespace kovira
