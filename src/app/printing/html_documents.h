#pragma once

#include "app/sales/refund_service.h"
#include "app/sales/sale_service.h"
#include "app/shifts/shift_types.h"

namespace kovira::html {

// &, <, >, " and ' as entities: data never becomes markup.
QString escape(const QString& text);
// The printable receipt page (80 mm); opens the print dialog on load.
// `copy`: a reprint, marked "COPY".
QString receipt(const SaleRecord& sale, const Settings& settings, bool copy = false);
// The printable shift report: its figures, payment lines, cash reconciliation and sales.
QString shiftReport(const ShiftReport& report, const Settings& settings);

QString refundSlip(const RefundResult& refund, const Settings& settings, bool copy = false);

} // namespace kovira::html
