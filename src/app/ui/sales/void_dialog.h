#pragma once

#include "app/sales/sale_service.h"
#include "app/ui/widgets/modal_dialog.h"

class QLineEdit;
class QPushButton;
class QRadioButton;

namespace kovira {

class ScreenContext;
class ShiftContext;

// "Void — {sale}": the whole sale undone, with one of the usual reasons or a typed one.
class VoidDialog : public ModalDialog
{
    Q_OBJECT
public:
    VoidDialog(ScreenContext& context, ShiftContext& shifts, const SaleRecord& sale);

    // The chosen reason, or the typed one under "Other"; empty when none.
    QString reason() const;
    void submit();

signals:
    void voided();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void updateState();

    ScreenContext& m_context;
    ShiftContext& m_shifts;
    SaleRecord m_sale;
    QList<QRadioButton*> m_reasons;
    QLineEdit* m_other;
    QPushButton* m_cancel;
    QPushButton* m_ok;
    bool m_busy = false;
};

} // namespace kovira
