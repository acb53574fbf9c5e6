#pragma once

#include "app/sales/sale_service.h"

#include <functional>

namespace kovira {

class ModalDialog;
class OverlayRoot;

namespace pos {

// "✓ Sale Complete": the number, the total and the change to give; closes only by "New Sale".
ModalDialog* showCompletedSale(OverlayRoot& root,
                               const SaleRecord& sale,
                               const std::function<QString(const QVariant&)>& money,
                               std::function<void()> closed);

// "⏸ Parked Sales ({count})" with Resume and Discard per parked cart.
ModalDialog* showParkedSales(OverlayRoot& root,
                             const SqlRows& parked,
                             const std::function<QString(const QVariant&)>& money,
                             std::function<void(const SqlRow&)> resume,
                             std::function<void(const SqlRow&)> discard,
                             std::function<void()> closed);

// "⌨ Keyboard Shortcuts".
ModalDialog* showShortcutHelp(OverlayRoot& root, std::function<void()> closed);

} // namespace pos
} // namespace kovira
