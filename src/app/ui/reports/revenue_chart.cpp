/*
 * Draws one bar for each day with revenue, the highest amount above its bar and any day's amount
 * in a tooltip. setDays stores the list and asks for a repaint; paintEvent and event both work
 * from m_days and plot, so the bars drawn and the day found under the mouse agree. The last day in
 * the list is treated as today.
 */
#include "app/ui/reports/revenue_chart.h"

#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>

namespace kovira {

RevenueChart::RevenueChart(std::function<QString(double)> money, QWidget* parent)
    : QWidget(parent), m_money(std::move(money))
{
    setObjectName(QStringLiteral("revenueChart"));
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void RevenueChart::setDays(const QList<DayRevenue>& days)
{
    m_days = days;
    update();
}

// With a font height of 16, a widget of 600 by 200 gives a plot of 584 by 152 that starts at (8,
// 24) and leaves 24 below.
QRectF RevenueChart::plot() const
{
    const QFontMetrics fm(font());
    // Room for the amount above the tallest bar and the day labels below.
    return QRectF(8, fm.height() + 8, width() - 16, height() - 2 * fm.height() - 16);
}

// top is the value that fills the whole plot: with top 200 and a plot 152 high, a day of 50 gets a
// bar of 38. Negative days, and every day when top is 0, get no height.
QRectF RevenueChart::barRect(int i, double top) const
{
    const QRectF area = plot();
    const double slot = area.width() / std::max<qsizetype>(1, m_days.size());
    const double value = m_days.at(i).revenue;
    const double h = top > 0 ? std::max(0.0, value) / top * area.height() : 0;
    const double w = std::max(4.0, slot * 0.62);
    return QRectF(area.left() + slot * i + (slot - w) / 2, area.bottom() - h, w, h);
}

void RevenueChart::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF area = plot();
    const QFontMetrics fm(font());
    p.setPen(QColor("#e5e7eb"));
    p.drawLine(area.bottomLeft(), area.bottomRight());
    if (m_days.isEmpty())
        return;
    // Starting from 0 means that days at or below zero never become the tallest; of equal days the
    // first is kept.
    double top = 0;
    int tallest = 0;
    for (int i = 0; i < m_days.size(); ++i)
        if (m_days.at(i).revenue > top) {
            top = m_days.at(i).revenue;
            tallest = i;
        }
    const double slot = area.width() / m_days.size();
    // Every day labelled when there is room, else every other one (always today).
    const int step = slot >= fm.horizontalAdvance(QStringLiteral("00 Mmm")) + 6 ? 1 : 2;
    for (int i = 0; i < m_days.size(); ++i) {
        const bool today = i == m_days.size() - 1;
        const QRectF bar = barRect(i, top);
        if (bar.height() > 0) {
            p.setPen(Qt::NoPen);
            p.setBrush(today ? QColor("#0d9488") : QColor("#99d5cf"));
            p.drawRoundedRect(bar, 3, 3);
        }
        // Counted back from the last day so that it keeps its label: 14 days at step 2 label the
        // indexes 13, 11 and so on down to 1.
        if ((m_days.size() - 1 - i) % step == 0) {
            p.setPen(QColor("#6b7280"));
            const QString label =
                m_days.at(i).day.toString(step == 1 ? QStringLiteral("d MMM") : QStringLiteral("d/M"));
            p.drawText(QRectF(area.left() + slot * i - 10, area.bottom() + 4, slot + 20, fm.height()),
                       Qt::AlignHCenter | Qt::AlignTop, label);
        }
    }
    if (top <= 0) {
        p.setPen(QColor("#9ca3af"));
        p.drawText(area, Qt::AlignCenter, QStringLiteral("No completed sales in these %1 days").arg(m_days.size()));
    } else {
        const QRectF bar = barRect(tallest, top);
        p.setPen(QColor("#374151"));
        const QString amount = m_money(top);
        const double w = fm.horizontalAdvance(amount) + 8;
        // Keeps the amount inside the widget when the tallest bar stands near an edge.
        const double x = std::clamp(bar.center().x() - w / 2, 0.0, double(width()) - w);
        p.drawText(QRectF(x, bar.top() - fm.height() - 2, w, fm.height()), Qt::AlignCenter, amount);
    }
}

bool RevenueChart::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip && !m_days.isEmpty()) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QRectF area = plot();
        // Only the horizontal position counts, so a day without a bar can be read too: with the
        // plot at 8 and slots of 40, x = 100 gives 92 / 40 = 2.3, so index 2.
        const int i = int((help->pos().x() - area.left()) / (area.width() / m_days.size()));
        if (i >= 0 && i < m_days.size())
            QToolTip::showText(help->globalPos(),
                               m_days.at(i).day.toString(QStringLiteral("ddd d MMM")) + QStringLiteral(": ") +
                                   m_money(m_days.at(i).revenue),
                               this);
        else
            QToolTip::hideText();
        return true;
    }
    return QWidget::event(event);
}

} // namespace kovira
