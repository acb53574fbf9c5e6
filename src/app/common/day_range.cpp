/*
 * Turns calendar days into the UTC text bounds that stored timestamps are compared with. Both
 * range functions take inclusive dates and return an exclusive end.
 */
#include "app/common/day_range.h"

#include "host/clock.h"
#include "host/error.h"

#include <QTimeZone>

namespace kovira::days {

QString utcText(const QDateTime& moment)
{
    return moment.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString localMidnight(const QDate& day)
{
    // A day that starts inside a clock change starts at its first existing moment.
    return utcText(day.startOfDay(QTimeZone::systemTimeZone()));
}

UtcRange localDays(const QDate& first, const QDate& last)
{
    // The end is the next day's own midnight, not 24 hours after the start, so a day of 23 or 25
    // hours around a clock change is covered whole.
    return {localMidnight(first), localMidnight(last.addDays(1))};
}

UtcRange utcDates(const QDate& first, const QDate& last)
{
    return {first.startOfDay(QTimeZone::utc()).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
            last.addDays(1).startOfDay(QTimeZone::utc()).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))};
}

QDate today()
{
    return clock().now().toLocalTime().date();
}

QDate parseDate(const QString& text, const QString& field)
{
    const QDate d = QDate::fromString(text.trimmed(), Qt::ISODate);
    if (!d.isValid())
        throw Error(QStringLiteral("%1 is not a date (YYYY-MM-DD): %2").arg(field, text));
    return d;
}

} // namespace kovira::days
