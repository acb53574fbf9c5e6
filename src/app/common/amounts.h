#pragma once

#include <QList>
#include <QString>

#include <optional>

// Numbers as people type them at the counter, and money compared the way it is shown.
namespace kovira::amounts {

// What a field accepts beyond being a number.
struct Rule
{
    bool required = true;      // an empty field is refused ("Enter an amount")
    double minimum = 0;        // below it: refused
    bool aboveMinimum = false; // the minimum itself is refused too
    bool wholeNumber = false;  // quantities: no fraction
};

struct Reading
{
    std::optional<double> value; // empty field that is not required: no value, no error
    QString error;               // what to show next to the field; empty when acceptable
    bool ok() const { return error.isEmpty(); }
};

// Digits with "," or blanks between groups of three ("1,000", "1 000", "12,345.50"), at most one
// decimal point ("8.12", ".5"), an optional leading "-". Anything else — letters, "1e9", a
// second point, "1,00" — is not a number.
std::optional<double> parse(const QString& text);

// parse() with the field's rule and the message for each refusal.
Reading read(const QString& text, const Rule& rule = {});

// The largest amount a field takes; beyond it a typing slip is far likelier than a real sum.
inline constexpr double kLargest = 1e12;

// Money in whole cents, as shown: amounts are rounded half away from zero from their shortest
// decimal form (1.005 -> 1.01, 86.258 -> 86.26, 7 × 1.16 -> 8.12) and compared and added at this
// precision, never as raw doubles. Not a number counts as 0.
qint64 cents(double amount);
double fromCents(qint64 cents);
// An amount at the currency's precision: what is stored, shown and printed.
double round(double amount);
bool covers(double paid, double due);

// `total` cents shared out in proportion to `weights` (largest remainder first, ties to the
// earlier share), so the shares add up to `total` exactly. With no weight at all everything
// goes to the last share.
QList<qint64> allocate(qint64 total, const QList<qint64>& weights);

} // namespace kovira::amounts
