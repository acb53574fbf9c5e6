/*
 * Declares the report tab that keeps one period's entries in memory and shows them through a
 * filter, so that changing the filter needs no new read.
 */
#pragma once

#include "app/ui/widgets/page_stack.h"

#include "app/reports/report_service.h"
#include "app/ui/reports/report_tab.h"

#include <functional>

class QDateEdit;
class QLabel;
class QPushButton;

class QTableWidget;

namespace kovira {

class ScreenContext;

// Refunds, voids and discounts of a period (UTC calendar dates), with their totals.
class ExceptionsTab : public ReportTab
{
    Q_OBJECT
public:
    explicit ExceptionsTab(ScreenContext& context, QWidget* parent = nullptr);
    void load() override;
    void setFilter(const QString& type); // "all", "refund", "void", "discount"

private:
    void rebuild();

    ScreenContext& m_context;
    std::function<QString(const QVariant&)> m_money;
    // As the last applied load brought them, unfiltered.
    QList<ExceptionEntry> m_entries;
    QString m_filter = QStringLiteral("all");
    QDateEdit* m_from;
    QDateEdit* m_to;
    // Two pages, m_loading and m_body; load switches between them.
    ui::PageStack* m_stack;
    QLabel* m_loading;
    QWidget* m_body;
    QLabel* m_refunds;
    QLabel* m_refundSum = nullptr;
    QLabel* m_voids;
    QLabel* m_voidSum = nullptr;
    QLabel* m_discounts;
    QLabel* m_discountSum = nullptr;
    QLabel* m_impact;
    QList<QPushButton*> m_pills;
    // Takes the table's place when the filter leaves nothing.
    QWidget* m_empty;
    QTableWidget* m_table;
};

} // namespace kovira
