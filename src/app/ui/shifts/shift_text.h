#pragma once

#include "app/shifts/shift_types.h"

#include <QVariant>

#include <functional>
#include <optional>

// How the shift screens write times, durations and variances.
namespace kovira::shifttext {

// Local "HH:mm" and "d MMM yyyy" of a stored UTC time; empty when unreadable.
QString localTime(const QString& stored);
QString localDate(const QString& stored);
// Whole minutes from opened_at to closed_at, or to now while open.
qint64 minutesOpen(const ShiftRecord& shift);
// "{m}m" under an hour, "{h}h {m}m" from an hour on.
QString duration(qint64 minutes);
// Balanced under 0.01, else surplus or shortage.
QString varianceWord(double variance);
// "+KES 0.00", "-KES 50.00": signed, as every screen and printout writes a variance; "—" uncounted.
QString signedVariance(std::optional<double> variance, const std::function<QString(const QVariant&)>& money);
// The colour of a variance: "success" balanced, "warning" surplus, "danger" shortage.
QString varianceTone(double variance);

} // namespace kovira::shifttext
