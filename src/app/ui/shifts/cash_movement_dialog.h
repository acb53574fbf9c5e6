#pragma once

#include "app/ui/widgets/modal_dialog.h"

#include <functional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace kovira {

class AmountInput;
class ShiftContext;

// One dialog, two kinds: "Cash In (Add Float)" and "Cash Out (Remove Cash)". Kept by its screen:
// Cancel keeps what was typed, a success clears it.
class CashMovementDialog : public ModalDialog
{
    Q_OBJECT
public:
    CashMovementDialog(OverlayRoot* root, ShiftContext& shifts, std::function<QString(const QVariant&)> money);

    void openFor(bool cashIn);

signals:
    void moved();

private:
    void submit();

    ShiftContext& m_shifts;
    std::function<QString(const QVariant&)> m_money;
    bool m_in = true;
    QLabel* m_error;
    QLabel* m_balance;
    QLineEdit* m_amount;
    AmountInput* m_input;
    QPlainTextEdit* m_notes;
    QPushButton* m_cancel;
    QPushButton* m_ok;
};

} // namespace kovira
