#pragma once

#include "app/sales/refund_service.h"
#include "app/sales/sale_service.h"
#include "app/shifts/shift_types.h"

#include <QByteArray>

namespace kovira::pdf {

// 80 x 200 mm receipt in the standard Courier and Helvetica fonts. Throws Error.
// `copy`: a reprint, marked "COPY".
QByteArray receipt(const SaleRecord& sale, const Settings& settings, bool copy = false);
// A4 shift report (the first 50 sales). Throws Error.
QByteArray shiftReport(const ShiftReport& report, const Settings& settings);

QByteArray refundSlip(const RefundResult& refund, const Settings& settings, bool copy = false);

} // namespace kovira::pdf
