#pragma once

#include "app/ui/widgets/modal_dialog.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace kovira {

class AmountInput;
class ShiftContext;

// "Open New Shift": the float and notes. Kept by its screen: Cancel keeps what was typed, a
// success clears it.
class OpenShiftDialog : public ModalDialog
{
    Q_OBJECT
public:
    OpenShiftDialog(OverlayRoot* root, ShiftContext& shifts);

signals:
    void opened();

private:
    void submit();

    ShiftContext& m_shifts;
    QLabel* m_error;
    QLineEdit* m_amount;
    AmountInput* m_input;
    QPlainTextEdit* m_notes;
    QPushButton* m_cancel;
    QPushButton* m_ok;
};

} // namespace kovira
