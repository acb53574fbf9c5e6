#pragma once

#include "app/reports/report_service.h"

#include <QWidget>

#include <functional>

namespace kovira {

// Completed-sale revenue per local day as bars, today's bar in the brand colour; the tallest
// bar's amount is written above it and each bar's hover shows its day and amount.
class RevenueChart : public QWidget
{
    Q_OBJECT
public:
    RevenueChart(std::function<QString(double)> money, QWidget* parent = nullptr);

    void setDays(const QList<DayRevenue>& days);
    const QList<DayRevenue>& days() const { return m_days; }
    QSize sizeHint() const override { return {600, 170}; }
    QSize minimumSizeHint() const override { return {240, 140}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    QRectF barRect(int i, double top) const;
    QRectF plot() const;

    std::function<QString(double)> m_money;
    QList<DayRevenue> m_days;
};

} // namespace kovira
