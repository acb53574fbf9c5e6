#pragma once

#include "host/sql_value.h"

// How the shift screens write times, durations and variances.
namespace kovira::shifttext {

// Local "HH:mm" and "d MMM yyyy" of a stored UTC time; empty when unreadable.
QString localTime(const QString& stored);
QString localDate(const QString& stored);
// Whole minutes from opened_at to closed_at, or to now while open.
qint64 minutesOpen(const SqlRow& shift);
// "{m}m" under an hour, "{h}h {m}m" from an hour on.
QString duration(qint64 minutes);
// Balanced under 0.01, else surplus or shortage.
QString varianceWord(double variance);

} // namespace kovira::shifttext
