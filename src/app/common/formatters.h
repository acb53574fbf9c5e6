#pragma once

#include <QDate>
#include <QString>
#include <QVariant>

namespace kovira::format {

// "KES 1,234.50": the symbol ("KES" when empty), a space, the amount with "," between
// thousands and exactly two decimals, rounded as amounts are stored (so a figure from an older
// file reads the same on screen as on its receipt). An empty or missing value counts as 0.
QString money(const QVariant& value, const QString& symbol);
QString money(double value, const QString& symbol);

// A number with exactly `places` decimals, rounded half away from zero from its shortest decimal
// form (1.005 -> "1.01"), "," between thousands when `grouped`; a leading "-" when negative.
// Not finite or beyond kLargestShown: "—".
QString decimal(double value, int places, bool grouped);
inline constexpr double kLargestShown = 1e15;

// A stored timestamp read as UTC: unchanged when it ends in "Z" or contains "+", else "Z"
// appended; empty stays empty.
QString utc(const QString& stored);
// Parses a stored (UTC) timestamp; invalid when it cannot be read.
QDateTime fromStored(const QString& stored);

// Local date and time of a stored timestamp in en-KE form ("05 Sept 2026, 14:03"); "—" when empty.
QString dateTime(const QString& stored);
// Local date only ("05 Sept 2026"); "—" when empty.
QString date(const QString& stored);
// The audit log's time: local day, short month and time to the second ("05 Sept, 14:03:09").
QString logTime(const QString& stored);
// The top bar's date: short weekday, numeric day, short month ("Tue, 15 Dec").
QString topBarDate(const QDate& day);

} // namespace kovira::format
