#pragma once

#include "app/sales/sale_service.h"
#include "app/ui/widgets/modal_dialog.h"

#include <functional>

namespace kovira {

// One sale in full: its lines, totals and payments, with Reprint and, for a completed sale and
// a user who may, "Refund Items" and "Void Sale" (which close this dialog and ask the screen to
// open theirs in its place).
class SaleDetailDialog : public ModalDialog
{
    Q_OBJECT
public:
    SaleDetailDialog(OverlayRoot* root,
                     const SaleRecord& sale,
                     const std::function<QString(const QVariant&)>& money,
                     bool mayUndo);

    // "cash KES 100.00 · QJN2T4XY8": the type, the amount and the reference when there is one.
    static QString paymentBadge(const PaymentEntry& payment, const std::function<QString(const QVariant&)>& money);

signals:
    void reprintRequested();
    void refundRequested();
    void voidRequested();
};

} // namespace kovira
