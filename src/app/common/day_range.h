#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>

namespace kovira::days {

// A stored timestamp's text for a moment: UTC, "yyyy-MM-dd HH:mm:ss".
QString utcText(const QDateTime& moment);

// A half-open range of stored timestamps, [from, to): compared as text on an index, never by
// converting every row.
struct UtcRange
{
    QString from;
    QString to;
};

// The shop's local calendar days `first` to `last` (inclusive), midnight to midnight in local
// time, as UTC.
UtcRange localDays(const QDate& first, const QDate& last);
inline UtcRange localDay(const QDate& day)
{
    return localDays(day, day);
}
// The UTC calendar dates `first` to `last` (inclusive).
UtcRange utcDates(const QDate& first, const QDate& last);
// Local midnight at the start of `day`, as stored text.
QString localMidnight(const QDate& day);

// Today's local calendar date, by the program's clock.
QDate today();

// "YYYY-MM-DD" to a date; throws a validation error naming `field` when it is not one.
QDate parseDate(const QString& text, const QString& field);

} // namespace kovira::days
