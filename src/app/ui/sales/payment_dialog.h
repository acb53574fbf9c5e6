#pragma once

#include "app/ui/sales/mpesa_panel.h"

#include "app/payments/mpesa.h"
#include "app/sales/cart.h"
#include "app/sales/sale_service.h"
#include "app/ui/widgets/modal_dialog.h"

#include <functional>

class QLabel;
class QLineEdit;
class QStackedWidget;
class QHBoxLayout;
class QVBoxLayout;
class QPushButton;

namespace kovira {

class AmountInput;
class MpesaPanel;

// Takes the payments for the amount due: the method (keys 1-9 outside fields), the amount, a
// reference (the M-Pesa code for Lipa na M-Pesa), the change for cash. An amount below what is
// still due is taken as a part (Enter or "Add Part") and the next method pays the rest; parts
// can be removed until the sale completes. Only cash may go beyond what is due (the change).
// Lives as long as the POS screen, so the last method stays selected for the next sale.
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
    // "Exact" and the next round sums of notes above `due` (50, 100, 200, 500, 1,000).
    static QList<double> quickCashAmounts(double due);
    // The number customers pay to with Lipa na M-Pesa ("Till No. 123456"), shown beside the code.
    void setTillText(const QString& text);
    // The parts taken so far, and what is still due after them.
    const QList<PaymentEntry>& parts() const { return m_taken; }
    double stillDue() const;
    // Takes the amount typed as a part (below what is still due); false when it cannot be.
    bool addPart();
    void removePart(int index);
    void complete();
    // Switches to the M-Pesa panel (a mobile-money method must be selected), and back.
    void enterMpesa();
    void leaveMpesa();
    MpesaPanel* mpesaPanel() const { return m_panel; }
    // A business customer's tax PIN for the invoice (empty for most sales); kept until the sale
    // stands.
    QString customerTaxPin() const;
    void clearCustomerTaxPin();
    QString pinProblem() const;

    // Where the M-Pesa panel keeps its prompts.
    void setMpesaLedger(MpesaLedger ledger);

signals:
    void completed(const QList<kovira::PaymentEntry>& payments);
    // M-Pesa confirmed a payment (checked against what was asked and never used before).
    void mpesaPaid(const kovira::mpesa::Result& result);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void focusAmountSoon();
    void enterPressed();
    QString selectedType() const;
    // The entry the fields describe, and why it cannot be taken (empty when it can).
    PaymentEntry currentEntry() const;
    QString entryProblem() const;
    bool coversRest() const;
    void rebuildParts();
    void rebuildQuickCash();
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
    QLabel* m_referenceLabel;
    QLabel* m_tillHint;
    QLineEdit* m_reference;
    QLineEdit* m_taxPin;
    QWidget* m_pinRow;
    QPushButton* m_addPin;
    QList<PaymentEntry> m_taken;
    QWidget* m_partsBox;
    QVBoxLayout* m_partsLayout;
    QLabel* m_stillDue;
    QWidget* m_quickCash;
    QStackedWidget* m_slot;
    QWidget* m_slotEmpty;
    QHBoxLayout* m_quickLayout;
    double m_quickFor = -1;
    QPushButton* m_addPart;
    QWidget* m_changeBox;
    QLabel* m_change;
    QPushButton* m_complete;
    QPushButton* m_mpesa;
    MpesaPanel* m_panel = nullptr;
    QList<QWidget*> m_paymentFields; // hidden while the M-Pesa panel shows
    QList<QWidget*> m_hiddenByPanel;
};

} // namespace kovira
