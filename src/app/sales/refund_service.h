#pragma once

#include "app/data/connection.h"

#include <optional>

namespace kovira {

class Access;
class AuditService;
class ShiftService;

// One line of a sale as a refund sees it: what was sold and paid, what came back already, and
// (quantity_returned, restock) what is being returned now.
struct RefundLine
{
    qint64 sale_item_id = 0;
    qint64 product_id = 0;
    QString product_name;
    qint64 quantity_available = 0; // not returned yet
    double unit_price = 0;
    qint64 quantity_returned = 0;
    bool restock = true;
    qint64 quantity_sold = 0;
    double paid = 0;            // what the customer paid for the whole line: its share of the discount and tax
    double tax = 0;             // the tax inside that
    double refunded_before = 0; // given back on the line already
    double tax_refunded_before = 0;

    // What returning `quantity` of the units still here gives back: their share of what was
    // paid, and the last units whatever is left of the line, so a line's refunds add up to what
    // was paid for it to the cent and never more.
    double refundFor(qint64 quantity) const;
    double taxFor(qint64 quantity) const;
};

struct RefundRequest
{
    qint64 sale_id = 0;
    QString reason;
    QString refund_method = QStringLiteral("cash"); // "cash", "original_payment" or "store_credit"
    QList<RefundLine> items;
    QString notes;
    qint64 processed_by = 0;
    std::optional<qint64> shift_id;
};

// A line of a refund slip: what came back and what it gave back.
struct ReturnedLine
{
    QString product_name;
    qint64 quantity = 0;
    double amount = 0;
};

// A refund's part by one of the methods the sale was paid with.
struct RefundPart
{
    qint64 payment_method_id = 0;
    QString method; // the payment method's name
    QString type;   // cash, card, mpesa …
    double amount = 0;
};

struct RefundResult
{
    QString return_number;
    // For the refund slip: the sale it returns from, who gave the money back, why, and what.
    QString sale_number;
    QString processed_by_name;
    QString reason;
    QString created_at; // the database's UTC time, as sales keep it
    QList<ReturnedLine> lines;
    double refund_amount = 0;
    int items_returned = 0;
    double tax_amount = 0;       // the tax inside the refund
    QString refund_method;       // as recorded: a cash sale refunded to its original payment is cash
    bool fully_returned = false; // nothing of the sale is left to return
    // Money back to the original payment of a sale paid (partly) otherwise than in cash: each
    // method's part; empty for a refund in one way.
    QList<RefundPart> parts;

    // How the money went back, as the slip lists it: the method's words and the amount, a line
    // per part.
    QList<std::pair<QString, double>> methodLines() const;
};

// Gives money back for part of a sale, or voids all of it: the return records, the stock, the
// sale's status, the drawer of the open shift and the audit entry move together in one
// transaction. The acting user's right and the sale's state are checked here, inside it, so
// two clicks racing cannot undo one sale twice. A sale may be returned a part at a time until
// everything is back (then it is "refunded"); a void undoes a sale nothing was returned of.
class RefundService
{
public:
    RefundService(ConnectionAccessor& connection, ShiftService& shifts, AuditService& audit, Access& access);

    // The sale's lines in stored order, each ready to be returned (0 units, restock on).
    QList<RefundLine> getSaleItems(qint64 saleId);
    // The same, read with `db` (inside a transaction of the caller's).
    static QList<RefundLine> saleLines(const Database& db, qint64 saleId);
    // What each method the sale was paid with can still give back, in the order it was paid:
    // what it kept (cash less the change) less what refunds to the original payment returned by
    // it. Methods with nothing left are left out.
    QList<RefundPart> getPaymentsLeft(qint64 saleId);
    static QList<RefundPart> paymentsLeft(const Database& db, qint64 saleId);
    // `amount` shared over the methods in proportion to what each has left, in whole cents that
    // add up to it; parts of nothing are left out. A refund to the original payment gives back
    // this way, so the last refund of a sale returns exactly what each method kept.
    static QList<RefundPart> splitOver(const QList<RefundPart>& left, double amount);
    RefundResult processRefund(const RefundRequest& request);
    void voidSale(qint64 saleId, const QString& reason, qint64 userId, std::optional<qint64> shiftId);

    // "RET-00001" for the first return.
    static QString returnNumber(qint64 existingReturns);

private:
    ConnectionAccessor& m_connection;
    ShiftService& m_shifts;
    AuditService& m_audit;
    Access& m_access;
};

} // namespace kovira
