#pragma once

#include "app/sales/parked_sales.h"
#include "app/ui/widgets/modal_dialog.h"

#include <functional>

namespace kovira {

// "⏸ Parked Sales ({count})" with Resume and Discard per parked cart.
class ParkedSalesDialog : public ModalDialog
{
    Q_OBJECT
public:
    ParkedSalesDialog(OverlayRoot* root,
                      const QList<ParkedCart>& parked,
                      const std::function<QString(const QVariant&)>& money);

signals:
    void resumeRequested(const kovira::ParkedCart& parked);
    void discardRequested(const kovira::ParkedCart& parked);
};

} // namespace kovira
