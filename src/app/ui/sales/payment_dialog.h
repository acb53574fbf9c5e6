#pragma once

#include "app/ui/sales/mpesa_panel.h"

#include "app/payments/mpesa.h"
#include "app/sales/cart.h"
#include "app/sales/sale_service.h"
#include "app/ui/widgets/modal_dialog.h"

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace kovira {

class AmountInput;
class MpesaPanel;

// Takes one payment for the amount due: the method (keys 1-9 outside fields), the amount
// (cash must cover the amount due), an optional reference, the change for cash. Lives as long
// as the POS screen, so the last method stays selected for the next sale.
class PaymentDialog : public ModalDialog
{
    Q_OBJECT
public:
    // `mpesaConfig` reads the M-Pesa settings when a prompt is sent; without it the M-Pesa
    // button stays off.
    PaymentDialog(OverlayRoot* root,
                  QList<PaymentMethod> methods,
                  std::function<QString(const QVariant&)> money,
                  std::function<mpesa::ConfigReading()> mpesaConfig = {});

    // Opens for an amount due (the reset rules apply when it differs from the last one).
    void openFor(double amountDue);
    // The cart changed behind the open dialog.
    void setAmountDue(double amountDue);
    void selectMethod(int index);
    int selectedMethod() const { return m_selected; }
    bool isValid() const;
    // While the sale is being written: Complete shows it and takes no second press.
    void setBusy(bool busy);
    // Cash so far beyond the amount due that it is likelier a slip (a phone number typed into
    // the cash field) than a note: Complete then asks once more before it completes.
    static bool needsConfirmation(double tendered, double due);
    void complete();
    // Switches to the M-Pesa panel (a mobile-money method must be selected), and back.
    void enterMpesa();
    void leaveMpesa();
    MpesaPanel* mpesaPanel() const { return m_panel; }

    // Where the M-Pesa panel keeps its prompts.
    void setMpesaLedger(MpesaLedger ledger);

signals:
    void completed(const QList<kovira::PaymentEntry>& payments);
    // M-Pesa confirmed a payment (checked against what was asked and never used before).
    void mpesaPaid(const kovira::mpesa::Result& result);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void focusAmountSoon();
    QString selectedType() const;
    void resetFields();
    void refresh();

    QList<PaymentMethod> m_methods;
    std::function<QString(const QVariant&)> m_money;
    int m_selected = 0;
    double m_due = -1;
    QLabel* m_dueLabel;
    QList<QPushButton*> m_methodButtons;
    QLabel* m_amountLabel;
    QLineEdit* m_amount;
    AmountInput* m_input;
    QLabel* m_amountProblem;
    QString m_askedFor; // the cash text Complete asked to confirm
    bool m_busy = false;
    QWidget* m_referenceBox;
    QLineEdit* m_reference;
    QWidget* m_changeBox;
    QLabel* m_change;
    QPushButton* m_complete;
    QPushButton* m_mpesa;
    MpesaPanel* m_panel = nullptr;
    QList<QWidget*> m_paymentFields; // hidden while the M-Pesa panel shows
    QList<QWidget*> m_hiddenByPanel;
};

} // namespace kovira
