#pragma once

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

// Money in whole cents, as shown: amounts are compared at this precision, never as raw doubles
// (7 × 1.16 is 8.120000000000001, and 8.12 typed must cover it).
qint64 cents(double amount);
bool covers(double paid, double due);

} // namespace kovira::amounts
