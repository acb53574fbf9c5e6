#pragma once

#include "app/sales/sale_service.h"
#include "app/ui/widgets/modal_dialog.h"

#include <functional>

namespace kovira {

// "✓ Sale Complete": the number, the total and the change to give. "New Sale", Enter, the close
// button, the backdrop and Escape all close it.
class CompletedSaleDialog : public ModalDialog
{
    Q_OBJECT
public:
    CompletedSaleDialog(OverlayRoot* root,
                        const SaleRecord& sale,
                        const std::function<QString(const QVariant&)>& money);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QPushButton* m_newSale;
};

} // namespace kovira
