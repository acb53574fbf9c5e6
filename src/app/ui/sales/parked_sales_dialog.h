#pragma once

#include "app/ui/widgets/modal_dialog.h"
#include "host/sql_value.h"

#include <functional>

namespace kovira {

// "⏸ Parked Sales ({count})" with Resume and Discard per parked cart.
class ParkedSalesDialog : public ModalDialog
{
    Q_OBJECT
public:
    ParkedSalesDialog(OverlayRoot* root, const SqlRows& parked, const std::function<QString(const QVariant&)>& money);

signals:
    void resumeRequested(const kovira::SqlRow& parked);
    void discardRequested(const kovira::SqlRow& parked);
};

} // namespace kovira
