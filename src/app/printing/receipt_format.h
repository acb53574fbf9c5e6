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

} // namespace kovira::receipt
