/*
 * Declares the two shift report tabs, both filled through the load() they override. Each keeps
 * pointers to the labels and grids made once in its constructor and refills them when data
 * arrives. The first follows a ShiftContext to find the open shift; the second keeps the fetched
 * rows, so that a clicked table row can be looked up again.
 */
#pragma once

#include "app/ui/widgets/page_stack.h"

#include "app/reports/report_service.h"
#include "app/ui/reports/report_tab.h"

#include <functional>

class QGridLayout;
class QLabel;

class QTableWidget;
class QVBoxLayout;

namespace kovira {

class ScreenContext;
class ShiftContext;

// A live reading of the open shift; it closes nothing.
class XReportTab : public ReportTab
{
    Q_OBJECT
public:
    XReportTab(ScreenContext& context, ShiftContext& shifts, QWidget* parent = nullptr);
    void load() override;

private:
    void showReport(const XReport& x);

    // Both contexts are held by reference and must outlive the tab.
    ScreenContext& m_context;
    ShiftContext& m_shifts;
    std::function<QString(const QVariant&)> m_money;
    ui::PageStack* m_stack;
    QLabel* m_loading;
    QWidget* m_noShift;
    QWidget* m_body;
    QLabel* m_title;
    QLabel* m_subtitle;
    QLabel* m_totalSales;
    QLabel* m_transactions;
    QLabel* m_average;
    QLabel* m_refunds;
    QLabel* m_net;
    QGridLayout* m_breakdown;
    QGridLayout* m_cash;
};

// The closed shifts, newest first, each opening into its full figures.
class ZReportTab : public ReportTab
{
    Q_OBJECT
public:
    explicit ZReportTab(ScreenContext& context, QWidget* parent = nullptr);
    void load() override;
    void openShift(int row);

private:
    void showList();

    ScreenContext& m_context;
    std::function<QString(const QVariant&)> m_money;
    // Row i of m_table shows m_rows[i]; openShift() relies on the two staying in step.
    QList<ZReportRow> m_rows;
    ui::PageStack* m_stack;
    QLabel* m_loading;
    QWidget* m_list;
    QLabel* m_empty;
    QTableWidget* m_table;
    QWidget* m_detail;
    QLabel* m_title;
    QLabel* m_subtitle;
    QLabel* m_totalSales;
    QLabel* m_transactions;
    QLabel* m_refunds;
    QLabel* m_net;
    QGridLayout* m_methods;
    QGridLayout* m_cash;
};

} // namespace kovira
