#pragma once

#include "app/payments/mpesa.h"
#include "app/sales/mpesa_service.h"
#include "app/ui/widgets/modal_dialog.h"

#include <functional>

class QLabel;
class QTableWidget;

namespace kovira {

class RelayClient;
class ScreenContext;
class ShiftContext;

// "Pending M-Pesa": every prompt not yet settled, whoever sent it and whenever (also before a
// restart). An unanswered one is checked again; one paid for a cart no longer on the till
// completes its sale from the cart as it was kept; an amount that differs waits for a manager.
class PendingMpesaDialog : public ModalDialog
{
    Q_OBJECT
public:
    PendingMpesaDialog(ScreenContext& context, ShiftContext& shifts, std::function<mpesa::ConfigReading()> config);

    void reload();
    // A payment for the cart still on the till is completed there (receipt, change, the
    // completed-sale view): answers whether the till took it.
    void setTillHook(std::function<bool(const MpesaCheckout&)> hook) { m_onTill = std::move(hook); }
    const QList<MpesaCheckout>& rows() const { return m_rows; }

signals:
    // A sale was completed from here.
    void saleCompleted();

private:
    void check(const MpesaCheckout& checkout);
    void complete(const QString& checkoutId);
    void decide(const QString& checkoutId, bool accept);

    ScreenContext& m_context;
    ShiftContext& m_shifts;
    std::function<mpesa::ConfigReading()> m_config;
    std::function<bool(const MpesaCheckout&)> m_onTill;
    RelayClient* m_client;
    QTableWidget* m_table;
    QLabel* m_note;
    QList<MpesaCheckout> m_rows;
    QString m_checking;
};

} // namespace kovira
