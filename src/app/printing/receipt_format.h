#pragma once

#include "app/common/setting_values.h"

#include <QString>

namespace kovira::receipt {

// "KES 1,234.57": the symbol (the setting; "KES" when the key is missing, an empty value stays
// empty), a space, exactly two decimals half away from zero, comma grouping.
QString money(double value, const Settings& settings);
// "05 Jan 2024, 14:07": a stored UTC timestamp in local time, fixed English month names.
QString date(const QString& stored);
// Characters per line: 42 for "80" mm paper, 32 for anything else.
int charsPerLine(const QString& thermalPaperWidth);
// "PIN: P051234567X" for the shop's tax PIN; empty when none is set.
QString taxPinLine(const Settings& settings);
// The sale's VAT line: "VAT included" inside the prices, "VAT" on top.
QString vatLabel(bool included, const Settings& settings);
// One class of the VAT summary: "B Standard on KES 100.00".
QString vatClassLabel(const QString& taxClass, double taxable, const Settings& settings);

} // namespace kovira::receipt
