#pragma once

#include "app/common/setting_values.h"

#include <QString>
#include <QStringList>

// Tax classes as the Kenyan tax authority's electronic invoices code them: A exempt, B standard
// rate (tax_rate), C zero-rated, D non-VAT, E the reduced rate (tax_rate_e). A product carries
// its class; a sale line keeps the class and the VAT it was charged.
namespace kovira::vat {

inline constexpr char kStandard[] = "B";

// "A" … "E".
const QStringList& classes();
bool isClass(const QString& code);
// "Exempt", "Standard", "Zero-rated", "Non-VAT", "Reduced".
QString className(const QString& code);
// The class's rate in percent under these settings: 0 for A, C and D.
double rate(const QString& code, const Settings& settings);
// A typed class: upper-cased and trimmed; empty stays empty (the caller's default applies).
QString normalised(const QString& typed);

// A tax PIN as typed at the till: spaces dropped, upper-cased.
QString pinText(const QString& typed);
// A KRA PIN: a letter, nine digits and a letter (P051234567X).
bool isPin(const QString& pin);
inline constexpr char kPinProblem[] = "A tax PIN is a letter, 9 digits and a letter (e.g. P051234567X)";

} // namespace kovira::vat
