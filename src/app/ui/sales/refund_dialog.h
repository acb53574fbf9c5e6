#pragma once

#include "app/sales/refund_service.h"
#include "app/sales/sale_service.h"
#include "app/ui/widgets/modal_dialog.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace kovira {

class ScreenContext;
class ShiftContext;

// "↩ Refund — {sale}": how many of each line come back and whether they go back on the
// shelf, the reason, the way the money goes back and a note.
class RefundDialog : public ModalDialog
{
    Q_OBJECT
public:
    RefundDialog(ScreenContext& context, ShiftContext& shifts, const SaleRecord& sale);

    const QList<RefundLine>& lines() const { return m_lines; }
    double refundTotal() const;
    void setQuantity(int line, qint64 quantity);
    void submit();

signals:
    void refunded();
    // The refund stands: its slip goes where sales print.
    void slipReady(const kovira::RefundResult& refund);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    struct LineWidgets
    {
        QLabel* quantity;
        QCheckBox* restock;
        QLabel* refund;
    };
    void selectMethod(const QString& method);
    void updateState();

    ScreenContext& m_context;
    ShiftContext& m_shifts;
    SaleRecord m_sale;
    std::function<QString(const QVariant&)> m_money;
    QList<RefundLine> m_lines;
    QList<LineWidgets> m_lineWidgets;
    QList<RefundPart> m_paymentsLeft; // what each way the sale was paid can still give back
    QString m_method = QStringLiteral("cash");
    QList<QPushButton*> m_methodButtons;
    QWidget* m_totalRow;
    QLabel* m_total;
    QLabel* m_parts;
    QLineEdit* m_reason;
    QLineEdit* m_notes;
    QPushButton* m_cancel;
    QPushButton* m_ok;
    bool m_busy = false;
};

} // namespace kovira
