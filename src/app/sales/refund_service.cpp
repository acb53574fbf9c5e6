#include "app/sales/refund_service.h"

#include "app/access/access.h"
#include "app/audit/audit_service.h"
#include "app/shifts/shift_service.h"
#include "host/error.h"

#include <QHash>

namespace kovira {

namespace {

const QString kAlreadyUndone = QStringLiteral("Sale has already been voided or refunded");

// Reads the sale's status inside the caller's transaction and refuses any sale that is not
// "completed": a refunded or voided sale is final.
void requireCompleted(const Database& db, qint64 saleId)
{
    const auto sale = db.selectOne(QStringLiteral("SELECT status FROM sales WHERE id = $1"), {saleId});
    if (!sale)
        throw Error(QStringLiteral("Sale not found"));
    const QString status = sale->text(u"status");
    if (status == QLatin1String("refunded") || status == QLatin1String("voided"))
        throw Error(kAlreadyUndone);
    if (status != QLatin1String("completed"))
        throw Error(QStringLiteral("Only completed sales can be refunded or voided"));
}

void restock(const Database& db, qint64 productId, qint64 quantity)
{
    // A product without a stock row is left alone; tracked or not, the units come back.
    db.execute(QStringLiteral("UPDATE inventory SET quantity_on_hand = quantity_on_hand + $1, last_movement_at = "
                              "CURRENT_TIMESTAMP WHERE product_id = $2"),
               {quantity, productId});
}

} // namespace

RefundService::RefundService(ConnectionAccessor& connection, ShiftService& shifts, AuditService& audit, Access& access)
    : m_connection(connection), m_shifts(shifts), m_audit(audit), m_access(access)
{
}

QString RefundService::returnNumber(qint64 existingReturns)
{
    return QStringLiteral("RET-%1").arg(existingReturns + 1, 5, 10, QLatin1Char('0'));
}

QList<RefundLine> RefundService::getSaleItems(qint64 saleId)
{
    QList<RefundLine> lines;
    for (const SqlRow& r : m_connection.get().select(
             QStringLiteral("SELECT id, product_id, product_name, quantity, unit_price FROM sale_items WHERE sale_id = "
                            "$1 ORDER BY id"),
             {saleId}))
        lines.append(RefundLine{r.integer(u"id"), r.integer(u"product_id"), r.text(u"product_name"),
                                r.integer(u"quantity"), r.number(u"unit_price")});
    return lines;
}

RefundResult RefundService::processRefund(const RefundRequest& request)
{
    m_access.require(request.processed_by, QStringLiteral("sales:refund"),
                     QStringLiteral("You don't have permission to process refunds or voids"));
    const QString reason = request.reason.trimmed();
    if (reason.isEmpty())
        throw Error(QStringLiteral("Enter a reason for the refund"));
    static const QStringList methods = {QStringLiteral("cash"), QStringLiteral("original_payment"),
                                        QStringLiteral("store_credit")};
    if (!methods.contains(request.refund_method))
        throw Error(QStringLiteral("Unknown refund method: ") + request.refund_method);
    QList<RefundLine> kept;
    for (const RefundLine& l : request.items) {
        if (l.quantity_returned < 0)
            throw Error(QStringLiteral("The quantity to return cannot be negative for \"%1\"").arg(l.product_name));
        if (l.quantity_returned > 0)
            kept.append(l);
    }
    if (kept.isEmpty())
        throw Error(QStringLiteral("Select at least one item to return"));

    RefundResult result;
    const Database db = m_connection.get();
    db.transaction([&] {
        requireCompleted(db, request.sale_id);
        // What was sold is read from the sale itself: a caller's line cannot name another sale's
        // item, raise the quantity sold or change the price.
        QHash<qint64, SqlRow> sold;
        for (const SqlRow& r : db.select(QStringLiteral("SELECT id, product_id, product_name, quantity, unit_price "
                                                        "FROM sale_items WHERE sale_id = $1"),
                                         {request.sale_id}))
            sold.insert(r.integer(u"id"), r);
        QHash<qint64, qint64> asked;
        for (RefundLine& l : kept) {
            const auto it = sold.constFind(l.sale_item_id);
            if (it == sold.constEnd())
                throw Error(QStringLiteral("Item not found in this sale"));
            l.product_id = it->integer(u"product_id");
            l.product_name = it->text(u"product_name");
            l.quantity_available = it->integer(u"quantity");
            l.unit_price = it->number(u"unit_price");
            asked[l.sale_item_id] += l.quantity_returned; // one item named twice counts once in full
            if (asked.value(l.sale_item_id) > l.quantity_available)
                throw Error(QStringLiteral("Cannot return more than purchased for \"%1\"").arg(l.product_name));
            result.refund_amount += l.unit_price * double(l.quantity_returned);
        }
        result.items_returned = int(kept.size());
        const qint64 existing =
            db.selectOne(QStringLiteral("SELECT COUNT(*) AS n FROM returns"))->integer(u"n"); // never deleted
        result.return_number = returnNumber(existing);
        db.execute(QStringLiteral("INSERT INTO returns (return_number, sale_id, reason, refund_amount, refund_method, "
                                  "notes, processed_by) VALUES ($1, $2, $3, $4, $5, $6, $7)"),
                   {result.return_number, request.sale_id, reason, result.refund_amount, request.refund_method,
                    request.notes.trimmed().isEmpty() ? QVariant() : QVariant(request.notes.trimmed()),
                    request.processed_by});
        const qint64 returnId =
            db.selectOne(QStringLiteral("SELECT id FROM returns WHERE return_number = $1"), {result.return_number})
                ->integer(u"id");
        for (const RefundLine& l : kept) {
            db.execute(QStringLiteral("INSERT INTO return_items (return_id, sale_item_id, product_id, "
                                      "quantity_returned, unit_price, refund_amount, restock) VALUES ($1, $2, $3, $4, "
                                      "$5, $6, $7)"),
                       {returnId, l.sale_item_id, l.product_id, l.quantity_returned, l.unit_price,
                        l.unit_price * double(l.quantity_returned), l.restock ? 1 : 0});
            if (l.restock)
                restock(db, l.product_id, l.quantity_returned);
        }
        db.execute(QStringLiteral("UPDATE sales SET status = 'refunded', updated_at = CURRENT_TIMESTAMP WHERE id = $1"),
                   {request.sale_id});
        if (request.refund_method == QLatin1String("cash") && request.shift_id) {
            m_shifts.requireOpen(*request.shift_id);
            const double balance = m_shifts.getCurrentBalance(*request.shift_id);
            m_shifts.recordEvent(DrawerEvent{*request.shift_id, QStringLiteral("refund"), result.refund_amount,
                                             qMax(0.0, balance - result.refund_amount), request.processed_by,
                                             QStringLiteral("Refund %1 — %2").arg(result.return_number, reason),
                                             request.sale_id, QStringLiteral("sale")});
        }
        m_audit.logWithin(db, AuditEntry{request.processed_by, QStringLiteral("sale:refunded"), QStringLiteral("sale"),
                                         request.sale_id,
                                         QStringLiteral("%1 — refund %2 (%3 items). Reason: %4")
                                             .arg(result.return_number)
                                             .arg(result.refund_amount, 0, 'f', 2)
                                             .arg(result.items_returned)
                                             .arg(reason)});
    });
    return result;
}

void RefundService::voidSale(qint64 saleId, const QString& reasonText, qint64 userId, std::optional<qint64> shiftId)
{
    m_access.require(userId, QStringLiteral("sales:refund"),
                     QStringLiteral("You don't have permission to process refunds or voids"));
    const QString reason = reasonText.trimmed();
    if (reason.isEmpty())
        throw Error(QStringLiteral("Select or enter a reason"));
    const Database db = m_connection.get();
    db.transaction([&] {
        requireCompleted(db, saleId);
        const SqlRow sale =
            *db.selectOne(QStringLiteral("SELECT total_amount, change_given FROM sales WHERE id = $1"), {saleId});
        for (const SqlRow& l :
             db.select(QStringLiteral("SELECT product_id, quantity FROM sale_items WHERE sale_id = $1 ORDER BY id"),
                       {saleId}))
            restock(db, l.integer(u"product_id"), l.integer(u"quantity"));
        db.execute(QStringLiteral("UPDATE sales SET status = 'voided', notes = $2, updated_at = CURRENT_TIMESTAMP "
                                  "WHERE id = $1"),
                   {saleId, QString(QStringLiteral("Voided: ") + reason)});
        const double total = sale.number(u"total_amount");
        if (shiftId) {
            // Only the cash this sale left in the drawer goes back out: what was tendered in cash
            // less the change given. A card, mobile money or bank transfer sale never put cash in.
            const double tendered =
                db.selectOne(QStringLiteral("SELECT COALESCE(SUM(sp.amount), 0) AS cash FROM sale_payments sp JOIN "
                                            "payment_methods pm ON pm.id = sp.payment_method_id WHERE sp.sale_id = $1 "
                                            "AND pm.type = 'cash'"),
                             {saleId})
                    ->number(u"cash");
            const double kept = tendered > 0 ? tendered - sale.number(u"change_given") : 0.0;
            if (kept > 0) {
                m_shifts.requireOpen(*shiftId);
                const double balance = m_shifts.getCurrentBalance(*shiftId);
                m_shifts.recordEvent(DrawerEvent{*shiftId, QStringLiteral("refund"), kept, qMax(0.0, balance - kept),
                                                 userId, QStringLiteral("Void — ") + reason, saleId,
                                                 QStringLiteral("sale")});
            }
        }
        m_audit.logWithin(
            db, AuditEntry{
                    userId, QStringLiteral("sale:voided"), QStringLiteral("sale"), saleId,
                    QStringLiteral("Sale #%1 voided — %2. Reason: %3").arg(saleId).arg(total, 0, 'f', 2).arg(reason)});
    });
}

} // namespace kovira
