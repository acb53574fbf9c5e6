#pragma once

#include "app/ui/widgets/modal_dialog.h"

#include <functional>

class QGridLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace kovira {

class AmountInput;
class ShiftContext;

// "Close Shift": the summary, the cash count against the expected cash with its variance, and
// notes. Kept by its screen: the notes survive Cancel, the count is refilled at every opening.
class CloseShiftDialog : public ModalDialog
{
    Q_OBJECT
public:
    CloseShiftDialog(OverlayRoot* root, ShiftContext& shifts, std::function<QString(const QVariant&)> money);

    // Fills the summary and the count from the open shift, then shows the dialog. `blind`: the
    // expected cash stays hidden until the count is typed and confirmed (then it is fixed).
    void openForActiveShift(bool blind = false);

signals:
    void closed();

private:
    void updateVariance();
    void submit();

    ShiftContext& m_shifts;
    std::function<QString(const QVariant&)> m_money;
    double m_expected = 0;
    bool m_blind = false;
    bool m_revealed = true;
    QLabel* m_varianceCaption;
    QLabel* m_error;
    QList<QLabel*> m_summary;
    QLineEdit* m_count;
    AmountInput* m_input;
    QLabel* m_variance;
    QLabel* m_word;
    QPlainTextEdit* m_notes;
    QPushButton* m_cancel;
    QPushButton* m_ok;
};

} // namespace kovira
