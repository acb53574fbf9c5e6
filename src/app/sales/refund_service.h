#pragma once

#include "app/data/connection.h"

#include <optional>

namespace kovira {

class Access;
class AuditService;
class ShiftService;

// One line of a sale as a refund sees it.
struct RefundLine
{
    qint64 sale_item_id = 0;
    qint64 product_id = 0;
    QString product_name;
    qint64 quantity_available = 0; // sold on that line; earlier refunds are not subtracted
    double unit_price = 0;
    qint64 quantity_returned = 0;
    bool restock = true;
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

struct RefundResult
{
    QString return_number;
    double refund_amount = 0;
    int items_returned = 0;
};

// Gives money back for part of a sale, or voids all of it: the return records, the stock, the
// sale's status, the drawer of the open shift and the audit entry move together in one
// transaction. The acting user's right and the sale's state are checked here, inside it, so
// two clicks racing cannot undo one sale twice.
class RefundService
{
public:
    RefundService(ConnectionAccessor& connection, ShiftService& shifts, AuditService& audit, Access& access);

    // The sale's lines in stored order, each ready to be returned (0 units, restock on).
    QList<RefundLine> getSaleItems(qint64 saleId);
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
