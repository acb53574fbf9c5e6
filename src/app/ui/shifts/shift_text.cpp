/*
 * Turns stored shift times, lengths and cash differences into the short texts the shift screens
 * display. Stored times are parsed by format::fromStored, and an unreadable one ends as an empty
 * text or 0 minutes. The word and the tone of a variance use the same 0.01 limit, so they agree.
 */
#include "app/ui/shifts/shift_text.h"

#include "app/common/formatters.h"
#include "host/clock.h"

#include <QLocale>

namespace kovira::shifttext {

QString localTime(const QString& stored)
{
    // The locale is fixed, but the time zone is the one set on the computer.
    const QDateTime t = format::fromStored(stored);
    return t.isValid()
               ? QLocale(QLocale::English, QLocale::Kenya).toString(t.toLocalTime().time(), QStringLiteral("HH:mm"))
               : QString();
}

QString localDate(const QString& stored)
{
    const QDateTime t = format::fromStored(stored);
    return t.isValid() ? QLocale(QLocale::English, QLocale::Kenya)
                             .toString(t.toLocalTime().date(), QStringLiteral("d MMM yyyy"))
                       : QString();
}

qint64 minutesOpen(const ShiftRecord& shift)
{
    const QDateTime from = format::fromStored(shift.opened_at);
    const QDateTime to = shift.closed_at.isEmpty() ? clock().now().toUTC() : format::fromStored(shift.closed_at);
    // Part minutes are dropped, so 119 seconds give 1. A clock set behind the opening time gives
    // 0, not a negative length.
    return from.isValid() && to.isValid() ? qMax<qint64>(0, from.secsTo(to) / 60) : 0;
}

QString duration(qint64 minutes)
{
    if (minutes < 60)
        return QStringLiteral("%1m").arg(minutes);
    // 135 minutes become "2h 15m", and exactly 60 become "1h 0m".
    return QStringLiteral("%1h %2m").arg(minutes / 60).arg(minutes % 60);
}

QString varianceWord(double v)
{
    if (qAbs(v) < 0.01)
        return QStringLiteral("Balanced ✓");
    return v > 0 ? QStringLiteral("Surplus") : QStringLiteral("Shortage");
}

QString signedVariance(std::optional<double> v, const std::function<QString(const QVariant&)>& money)
{
    if (!v)
        return QStringLiteral("—");
    // Only the plus is added here; a negative amount gets its minus from the formatter.
    return (*v >= 0 ? QStringLiteral("+") : QString()) + money(*v);
}

QString varianceTone(double v)
{
    if (qAbs(v) < 0.01)
        return QStringLiteral("success");
    return v > 0 ? QStringLiteral("warning") : QStringLiteral("danger");
}

} // namespace kovira::shifttext
