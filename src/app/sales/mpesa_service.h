#pragma once

#include "app/common/setting_values.h"
#include "app/sales/cart.h"

#include <QList>
#include <QString>

#include <optional>

namespace kovira {

class Access;
class AuditService;
class CatalogStore;
class ConnectionAccessor;
class SaleService;
struct SaleRecord;

// One prompt the relay accepted, as kept until it is answered.
struct MpesaCheckout
{
    qint64 id = 0;
    QString checkout_id;
    qint64 amount_asked = 0; // whole shillings, as the prompt asked
    double amount_due = 0;
    QString phone;
    QString cart; // the cart it was for, as the till describes it
    std::optional<qint64> user_id;
    QString user_name;
    std::optional<qint64> shift_id;
    QString status; // pending, paid, failed, mismatch, completed
    QString receipt;
    double reported_amount = 0;
    QString result_text;
    QString created_at;
    std::optional<qint64> sale_id;
};

// M-Pesa prompts from the moment the relay accepts them until a definite answer: stored at
// once, so nothing the cashier does (closing the dialog, signing out, a crash) forgets a payment
// the customer may make; each answer is checked (the amount asked, a receipt used once) before
// it may pay for a sale. Every step leaves its audit entry.
class MpesaService
{
public:
    MpesaService(
        ConnectionAccessor& connection, Access& access, AuditService& audit, CatalogStore& catalog, SaleService& sales);

    void promptSent(qint64 userId,
                    std::optional<qint64> shiftId,
                    const QString& checkoutId,
                    double due,
                    const QString& phone,
                    const QString& cart);

    struct Verdict
    {
        bool ok = false; // the payment may complete its sale
        QString message; // why not
    };
    // The relay says the customer paid. Refused (and kept for a manager) when the amount differs
    // from what was asked; refused when the receipt was already recorded.
    // `reportedAmount` empty: the relay named none (the amount asked is taken).
    Verdict
    confirmed(qint64 userId, const QString& checkoutId, const QString& receipt, std::optional<double> reportedAmount);
    // A definite refusal (the customer cancelled, the payment failed).
    void failed(qint64 userId, const QString& checkoutId, const QString& text);
    // The cashier left the wait before any answer: the prompt stays pending.
    void leftInDoubt(qint64 userId, const QString& checkoutId);

    // A manager's decision on an amount that differs from what was asked. Accepted, the amount
    // received pays for the sale (what it leaves unpaid is taken in cash; what it pays beyond the
    // sale goes back to the customer by M-Pesa, not from the drawer); declined, the money is to be
    // returned to the customer and the cart is paid some other way. Throws Error.
    void decide(qint64 userId, const QString& checkoutId, bool accept);

    // The payments that complete a sale of `total` with this confirmed payment: M-Pesa for what
    // it covers, cash for any rest (only after a manager accepted a lower amount).
    static QList<PaymentEntry> paymentsFor(const MpesaCheckout& checkout, double total);

    std::optional<MpesaCheckout> find(const QString& checkoutId);
    // The newest prompt still pending or paid but not yet on a sale for exactly this cart.
    std::optional<MpesaCheckout> openFor(const QString& cart);
    // Everything not yet settled: pending, paid without a sale, amounts that did not match.
    QList<MpesaCheckout> unsettled();
    // A payment confirmed for a cart no longer on the till: its sale, from the cart as it was
    // kept (lines, prices, discount), in the given open shift. Throws Error.
    SaleRecord completeKeptCart(const MpesaCheckout& checkout, const Settings& settings, qint64 userId, qint64 shiftId);

private:
    ConnectionAccessor& m_connection;
    Access& m_access;
    AuditService& m_audit;
    CatalogStore& m_catalog;
    SaleService& m_sales;
};

} // namespace kovira
