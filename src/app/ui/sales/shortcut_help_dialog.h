#pragma once

#include "app/ui/widgets/modal_dialog.h"

namespace kovira {

// "⌨ Keyboard Shortcuts": every key of the till and what it does.
class ShortcutHelpDialog : public ModalDialog
{
    Q_OBJECT
public:
    explicit ShortcutHelpDialog(OverlayRoot* root);
};

} // namespace kovira
