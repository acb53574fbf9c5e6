#pragma once

#include "app/sales/sale_service.h"

#include <QVariantMap>

namespace kovira::html {

// &, <, >, " and ' as entities: data never becomes markup.
QString escape(const QString& text);
// The printable receipt page (80 mm); opens the print dialog on load.
QString receipt(const SaleRecord& sale, const Settings& settings);
// The printable shift report; `report` is what ShiftService::getShiftReport answers.
QString shiftReport(const QVariantMap& report, const Settings& settings);

} // namespace kovira::html
