/*
 * Undoes completed sales, either by returning some units of some lines or by voiding the whole
 * sale. Both run in one transaction that checks the sale's status, moves stock, updates the sale,
 * records cash leaving the drawer and writes the audit entry. A refund works out its money from
 * the stored sale: saleLines shares the sale's total over its lines, the line's share is split by
 * units, and paymentsLeft with splitOver decides which payment methods get it back. Amounts are
 * added and compared in whole cents, so that parts sum exactly to their whole.
 */
#include "app/sales/refund_service.h"

#include "app/access/access.h"
#include "app/audit/audit_service.h"
#include "app/common/amounts.h"
#include "app/sales/cart.h"
#include "app/shifts/shift_service.h"
#include "host/error.h"

#include <QHash>

#include <algorithm>
#include <cmath>

namespace kovira {

namespace {

using amounts::cents;
using amounts::fromCents;

// Shared by the refund and the void, so the cashier reads the same words whichever way the sale
// was undone first.
const QString kAlreadyUndone = QStringLiteral("Sale has already been voided or refunded");

// Reads the sale's status inside the caller's transaction: a voided sale is final, and so is a
// sale whose every unit has come back.
void requireRefundable(const Database& db, qint64 saleId)
{
    const auto sale = db.selectOne(QStringLiteral("SELECT status FROM sales WHERE id = $1"), {saleId});
    if (!sale)
        throw Error(QStringLiteral("Sale not found"));
    const QString status = sale->text(u"status");
    if (status == QLatin1String("voided"))
        throw Error(kAlreadyUndone);
    // "refunded" passes on purpose: processRefund goes on to count the units left, and that count,
    // not the status, decides whether anything can still come back. voidSale does its own,
    // stricter check.
    if (status != QLatin1String("completed") && status != QLatin1String("refunded"))
        throw Error(QStringLiteral("Only completed sales can be refunded or voided"));
}

void restock(const Database& db, qint64 productId, qint64 quantity)
{
    // A product without a stock row is left alone; tracked or not, the units come back.
    db.execute(QStringLiteral("UPDATE inventory SET quantity_on_hand = quantity_on_hand + $1, last_movement_at = "
                              "CURRENT_TIMESTAMP WHERE product_id = $2"),
               {quantity, productId});
}

// A share of `whole` cents for `part` of `of` units; all of what is left for the last units.
qint64 shareFor(qint64 whole, qint64 before, qint64 sold, qint64 available, qint64 part)
{
    // What earlier returns already gave back is taken off first and floored at 0, so a line
    // refunded beyond its worth gives nothing more instead of a negative amount.
    const qint64 left = std::max<qint64>(0, whole - before);
    if (part <= 0 || sold <= 0)
        return 0;
    // The last units take the remainder, so rounding loses no cent: 1000 cents over 3 units
    // returned one at a time give 333, 333 and then 334. Asking for more than is available also
    // gives just the remainder; refusing it is the caller's job.
    if (part >= available)
        return left;
    const qint64 share = qint64(std::llround(double(whole) * double(part) / double(sold)));
    // Rounding up on many small returns could pay out more than the line cost. With 5 cents over
    // 10 units each share rounds to 1 cent, so after five single returns nothing is left and the
    // clamp gives 0.
    return std::clamp<qint64>(share, 0, left);
}

} // namespace

// Money for this many more units, on top of what completed returns already gave back. It relies on
// the paid, returned and available figures that saleLines fills in.
double RefundLine::refundFor(qint64 quantity) const
{
    return fromCents(shareFor(cents(paid), cents(refunded_before), quantity_sold, quantity_available, quantity));
}

// The tax contained in that refund, split in the same way but against its own earlier returns. It
// is reported beside the refund, not added to it, since the paid amount already includes the tax.
double RefundLine::taxFor(qint64 quantity) const
{
    return fromCents(shareFor(cents(tax), cents(tax_refunded_before), quantity_sold, quantity_available, quantity));
}

// Builds each line with what it cost, its tax and what has already come back. It reads through the
// database handle it is given, so processRefund sees these figures inside its own transaction. An
// unknown sale gives an empty list.
QList<RefundLine> RefundService::saleLines(const Database& db, qint64 saleId)
{
    const auto sale =
        db.selectOne(QStringLiteral("SELECT total_amount, tax_amount FROM sales WHERE id = $1"), {saleId});
    if (!sale)
        return {};
    QList<RefundLine> lines;
    QList<qint64> paidWeights, taxWeights, netWeights;
    bool lineTax = false;
    // The test for a completed return sits in the join, not in the WHERE clause: a line without
    // returns, or with only uncompleted ones, still appears, with zeros. The sums make one row per
    // sale line however many returns touched it.
    for (const SqlRow& r : db.select(
             QStringLiteral("SELECT si.id, si.product_id, si.product_name, si.quantity, si.unit_price, "
                            "COALESCE(si.discount_amount, 0) AS discount, COALESCE(si.tax_amount, 0) AS added, "
                            "COALESCE(si.vat_amount, si.tax_amount, 0) AS tax, "
                            "COALESCE(SUM(ri.quantity_returned), 0) AS returned, COALESCE(SUM(ri.refund_amount), 0) AS "
                            "refunded, COALESCE(SUM(ri.tax_amount), 0) AS tax_refunded FROM sale_items si "
                            "LEFT JOIN return_items ri ON ri.sale_item_id = si.id AND EXISTS (SELECT 1 FROM returns r "
                            "WHERE r.id = ri.return_id AND r.status = 'completed') WHERE si.sale_id = $1 "
                            "GROUP BY si.id ORDER BY si.id"),
             {saleId})) {
        RefundLine l;
        l.sale_item_id = r.integer(u"id");
        l.product_id = r.integer(u"product_id");
        l.product_name = r.text(u"product_name");
        l.quantity_sold = r.integer(u"quantity");
        // Floored at 0, so a line with more returned than sold offers no units instead of a
        // negative number.
        l.quantity_available = std::max<qint64>(0, l.quantity_sold - r.integer(u"returned"));
        l.unit_price = r.number(u"unit_price");
        l.refunded_before = amounts::round(r.number(u"refunded"));
        l.tax_refunded_before = amounts::round(r.number(u"tax_refunded"));
        const qint64 gross = cents(l.unit_price * double(l.quantity_sold));
        const qint64 tax = cents(r.number(u"tax"));
        // One line with tax of its own is enough to trust the lines' tax as weights; only when
        // none has any does the sale's tax follow the line values.
        lineTax = lineTax || tax != 0;
        // Line value after its own discount. The three weight lists grow in step with lines, so
        // the same index means the same line when the shares are read back.
        netWeights.append(gross - cents(r.number(u"discount")));
        // VAT added on top is part of what was paid; VAT inside a price already is.
        paidWeights.append(netWeights.last() + cents(r.number(u"added")));
        taxWeights.append(tax);
        lines.append(l);
    }
    // The sale's total shared out by what each line came to. A sale made since lines keep their
    // share of discount and tax gets exactly those; an older one, whose lines hold only their
    // price, gets its discount and tax pro rata by line value.
    const QList<qint64> paid = amounts::allocate(cents(sale->number(u"total_amount")), paidWeights);
    // Example without line tax: lines worth 3000 and 1000 cents in a sale with 552 cents of tax
    // get 414 and 138.
    const QList<qint64> tax = amounts::allocate(cents(sale->number(u"tax_amount")), lineTax ? taxWeights : netWeights);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        lines[i].paid = fromCents(paid.at(i));
        lines[i].tax = fromCents(tax.at(i));
    }
    return lines;
}

QList<std::pair<QString, double>> RefundResult::methodLines() const
{
    // No parts means the whole refund went by one method, so it gives a single line with the full
    // amount. Otherwise each part gives a line of its own.
    if (parts.isEmpty())
        return {{paymentMethodWord(refund_method), refund_amount}};
    QList<std::pair<QString, double>> lines;
    for (const RefundPart& p : parts)
        lines.append({paymentMethodWord(p.type), p.amount});
    return lines;
}

// Finds how much of each payment method's money the sale still holds, as the ceiling for a refund
// to the original payment. Change is taken off the cash, and earlier completed returns off the
// method they were paid back by.
QList<RefundPart> RefundService::paymentsLeft(const Database& db, qint64 saleId)
{
    // The change went back out of the cash tendered, so the first cash line carries it.
    const auto sale = db.selectOne(QStringLiteral("SELECT change_given FROM sales WHERE id = $1"), {saleId});
    if (!sale)
        return {};
    qint64 change = cents(sale->number(u"change_given"));
    QList<RefundPart> parts;
    QList<qint64> left;
    // Payments by the same method are added together, and methods come in the order they were
    // first used. The inner sum counts only parts of completed returns of this same sale.
    for (const SqlRow& r : db.select(
             QStringLiteral("SELECT pm.id, pm.name, pm.type, SUM(ROUND(sp.amount, 2)) AS paid, COALESCE((SELECT "
                            "SUM(ROUND(rp.amount, 2)) FROM return_payments rp JOIN returns r ON r.id = rp.return_id "
                            "WHERE r.sale_id = $1 AND r.status = 'completed' AND rp.payment_method_id = pm.id), 0) "
                            "AS returned FROM sale_payments sp JOIN payment_methods pm ON pm.id = "
                            "sp.payment_method_id WHERE sp.sale_id = $1 AND sp.status = 'completed' GROUP BY pm.id "
                            "ORDER BY MIN(sp.id)"),
             {saleId})) {
        qint64 kept = cents(r.number(u"paid"));
        // 1000 tendered in cash with 300 change leaves 700 that can go back. Change larger than
        // the first cash method carries over to the next one, so it is taken off once in total.
        if (r.text(u"type") == QLatin1String("cash") && change > 0) {
            const qint64 back = std::min(change, kept);
            kept -= back;
            change -= back;
        }
        const qint64 rest = kept - cents(r.number(u"returned"));
        // A method with nothing left is dropped and gets no share of a later refund.
        if (rest > 0)
            parts.append(RefundPart{r.integer(u"id"), r.text(u"name"), r.text(u"type"), fromCents(rest)});
    }
    return parts;
}

QList<RefundPart> RefundService::getPaymentsLeft(qint64 saleId)
{
    return paymentsLeft(m_connection.get(), saleId);
}

// Shares a refund over the methods in proportion to what each still holds: with 600 on card and
// 400 in cash, a refund of 500 becomes 300 and 200. Nothing left to share over gives an empty
// list.
QList<RefundPart> RefundService::splitOver(const QList<RefundPart>& left, double amount)
{
    QList<qint64> weights;
    for (const RefundPart& p : left)
        weights.append(cents(p.amount));
    const QList<qint64> shares = amounts::allocate(cents(amount), weights);
    QList<RefundPart> parts;
    for (qsizetype i = 0; i < left.size(); ++i) {
        // A tiny refund can leave a method with no cent at all; skipping it avoids storing a
        // payment of nothing.
        if (shares.at(i) == 0)
            continue;
        RefundPart p = left.at(i);
        p.amount = fromCents(shares.at(i));
        parts.append(p);
    }
    return parts;
}

RefundService::RefundService(ConnectionAccessor& connection, ShiftService& shifts, AuditService& audit, Access& access)
    : m_connection(connection), m_shifts(shifts), m_audit(audit), m_access(access)
{
}

QString RefundService::returnNumber(qint64 existingReturns)
{
    // Padded to at least five digits: with 41 returns stored the next is RET-00042. It depends on
    // rows of returns not being deleted, or a number would come up twice.
    return QStringLiteral("RET-%1").arg(existingReturns + 1, 5, 10, QLatin1Char('0'));
}

QList<RefundLine> RefundService::getSaleItems(qint64 saleId)
{
    // Uses the same calculation as processRefund, so a screen can show the amounts in advance.
    // They are not binding: the refund reads the lines again when it runs.
    return saleLines(m_connection.get(), saleId);
}

// Checks the request by itself first, then does the rest in one transaction: match the asked units
// to the sale's lines, price them, split the money by method, and write the return, stock, sale
// status, drawer event and audit entry. Of each asked line only the sale item, the quantity and
// the restock choice are used. A failed check throws Error.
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
    // Lines with quantity 0 are simply left out, so a dialog may send the whole sale with only
    // some quantities filled in; a negative quantity is an error.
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
        requireRefundable(db, request.sale_id);
        // What was sold, paid and returned already is read from the sale itself: a caller's line
        // cannot name another sale's item, raise a quantity or change a price.
        QList<RefundLine> lines = saleLines(db, request.sale_id);
        // Counts units still returnable over the whole sale. None left means it was already
        // returned in full, whatever its status says.
        qint64 left = 0;
        for (const RefundLine& l : lines)
            left += l.quantity_available;
        if (left == 0)
            throw Error(kAlreadyUndone);
        for (const RefundLine& asked : kept) {
            const auto it = std::find_if(lines.begin(), lines.end(),
                                         [&](const RefundLine& l) { return l.sale_item_id == asked.sale_item_id; });
            if (it == lines.end())
                throw Error(QStringLiteral("Item not found in this sale"));
            it->quantity_returned += asked.quantity_returned; // one item named twice counts once in full
            // When an item is named twice the quantities add up, but the last entry decides
            // whether all its units go back to stock. The check below is on the sum, so two
            // entries of 2 fail when only 3 units are available.
            it->restock = asked.restock;
            if (it->quantity_returned > it->quantity_available)
                throw Error(QStringLiteral("Cannot return more than purchased for \"%1\"").arg(it->product_name));
        }
        // The total is the sum of line refunds already rounded to cents, so the header matches the
        // rows stored below it.
        qint64 refund = 0, tax = 0;
        for (const RefundLine& l : lines) {
            if (l.quantity_returned == 0)
                continue;
            refund += cents(l.refundFor(l.quantity_returned));
            tax += cents(l.taxFor(l.quantity_returned));
            // Counts lines, not units: three units of one product make this 1.
            ++result.items_returned;
            left -= l.quantity_returned;
        }
        result.refund_amount = fromCents(refund);
        result.tax_amount = fromCents(tax);
        // True only when the units returned now were the last ones of the whole sale, not just of
        // the lines asked for.
        result.fully_returned = left == 0;
        // Money back "to the original payment" goes back by the methods the sale was paid with,
        // in proportion; all of it in cash (a cash sale) is a cash refund from the drawer.
        result.refund_method = request.refund_method;
        // The part of the refund that leaves the drawer: all of it for cash, nothing for store
        // credit, and for the original payment only what the cash methods get back.
        qint64 cashBack = result.refund_method == QLatin1String("cash") ? refund : 0;
        if (result.refund_method == QLatin1String("original_payment")) {
            result.parts = splitOver(paymentsLeft(db, request.sale_id), result.refund_amount);
            const bool allCash = std::all_of(result.parts.cbegin(), result.parts.cend(),
                                             [](const RefundPart& p) { return p.type == QLatin1String("cash"); });
            // The emptiness test matters because all_of is true for an empty list: without it, a
            // sale with no payments left would turn into a cash refund.
            if (!result.parts.isEmpty() && allCash) {
                result.refund_method = QStringLiteral("cash");
                result.parts.clear();
                cashBack = refund;
            }
            for (const RefundPart& p : result.parts)
                if (p.type == QLatin1String("cash"))
                    cashBack += cents(p.amount);
        }
        // The shift is checked before the first write, even when no cash will leave the drawer.
        if (request.shift_id)
            m_shifts.requireOpen(*request.shift_id);
        // Counted in the same transaction as the insert below, so the number goes with the row it
        // was counted for.
        const qint64 existing =
            db.selectOne(QStringLiteral("SELECT COUNT(*) AS n FROM returns"))->integer(u"n"); // never deleted
        result.return_number = returnNumber(existing);
        const ExecResult header = db.execute(
            QStringLiteral("INSERT INTO returns (return_number, sale_id, reason, refund_amount, refund_method, "
                           "notes, processed_by, shift_id) VALUES ($1, $2, $3, $4, $5, $6, $7, $8)"),
            {result.return_number, request.sale_id, reason, result.refund_amount, result.refund_method,
             request.notes.trimmed().isEmpty() ? QVariant() : QVariant(request.notes.trimmed()), request.processed_by,
             request.shift_id ? QVariant(*request.shift_id) : QVariant()});
        // Rows exist only for a split refund. One that became plain cash had its parts cleared and
        // is described by the header's method alone.
        for (const RefundPart& p : result.parts)
            db.execute(QStringLiteral("INSERT INTO return_payments (return_id, payment_method_id, amount) VALUES ($1, "
                                      "$2, $3)"),
                       {header.lastInsertId, p.payment_method_id, p.amount});
        // The lines still carry the figures from before this return, so refundFor and taxFor give
        // the same amounts as in the sum above. Updating refunded_before on the way would change
        // them.
        for (const RefundLine& l : lines) {
            if (l.quantity_returned == 0)
                continue;
            result.lines.append(ReturnedLine{l.product_name, l.quantity_returned, l.refundFor(l.quantity_returned)});
            db.execute(QStringLiteral("INSERT INTO return_items (return_id, sale_item_id, product_id, "
                                      "quantity_returned, unit_price, refund_amount, restock, tax_amount) VALUES ($1, "
                                      "$2, $3, $4, $5, $6, $7, $8)"),
                       {header.lastInsertId, l.sale_item_id, l.product_id, l.quantity_returned, l.unit_price,
                        l.refundFor(l.quantity_returned), l.restock ? 1 : 0, l.taxFor(l.quantity_returned)});
            if (l.restock)
                restock(db, l.product_id, l.quantity_returned);
        }
        // Read back from the stored row because the insert leaves created_at to the database.
        // Users are left-joined, so a missing user gives an empty name instead of losing the slip.
        const SqlRow slip = *db.selectOne(
            QStringLiteral("SELECT s.sale_number, COALESCE(u.full_name, u.username, '') AS who, r.created_at FROM "
                           "returns r JOIN sales s ON s.id = r.sale_id LEFT JOIN users u ON u.id = r.processed_by "
                           "WHERE r.id = $1"),
            {header.lastInsertId});
        result.sale_number = slip.text(u"sale_number");
        result.processed_by_name = slip.text(u"who");
        result.created_at = slip.text(u"created_at");
        result.reason = reason;
        // Refunded once nothing is left to return; until then it stays open for the rest.
        if (result.fully_returned)
            db.execute(
                QStringLiteral("UPDATE sales SET status = 'refunded', updated_at = CURRENT_TIMESTAMP WHERE id = $1"),
                {request.sale_id});
        else
            db.execute(QStringLiteral("UPDATE sales SET updated_at = CURRENT_TIMESTAMP WHERE id = $1"),
                       {request.sale_id});
        // Without a shift there is no drawer to record against, and the return is stored without
        // an event.
        if (cashBack > 0 && request.shift_id) {
            // The drawer pays what it pays: its balance may go below zero, and the count will say.
            const double balance = m_shifts.getCurrentBalance(*request.shift_id);
            // The new balance is worked out in cents and stored with the event: 500.00 less 120.00
            // gives 380.00.
            m_shifts.recordEvent(DrawerEvent{*request.shift_id, QStringLiteral("refund"), fromCents(cashBack),
                                             fromCents(cents(balance) - cashBack), request.processed_by,
                                             QStringLiteral("Refund %1 — %2").arg(result.return_number, reason),
                                             request.sale_id, QStringLiteral("sale")});
        }
        // Written through the same transaction as the refund, so the entry belongs to a return
        // that was really stored.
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

// Undoes a whole sale at once, without a row in returns: every line goes back to stock, the status
// becomes voided, and the cash it left in the drawer is paid out. shiftId is the shift paying now,
// which need not be the one that made the sale; without it no drawer event is recorded.
void RefundService::voidSale(qint64 saleId, const QString& reasonText, qint64 userId, std::optional<qint64> shiftId)
{
    m_access.require(userId, QStringLiteral("sales:refund"),
                     QStringLiteral("You don't have permission to process refunds or voids"));
    const QString reason = reasonText.trimmed();
    if (reason.isEmpty())
        throw Error(QStringLiteral("Select or enter a reason"));
    const Database db = m_connection.get();
    db.transaction([&] {
        const SqlRow sale = *[&] {
            const auto row = db.selectOne(
                QStringLiteral("SELECT status, total_amount, change_given, shift_id FROM sales WHERE id = $1"),
                {saleId});
            if (!row)
                throw Error(QStringLiteral("Sale not found"));
            return row;
        }();
        const QString status = sale.text(u"status");
        // Stricter than requireRefundable: a refunded sale is refused here outright, because its
        // units are already back.
        if (status == QLatin1String("refunded") || status == QLatin1String("voided"))
            throw Error(kAlreadyUndone);
        if (status != QLatin1String("completed"))
            throw Error(QStringLiteral("Only completed sales can be refunded or voided"));
        // The void restocks full quantities and pays out all the cash kept, so after a partial
        // return the same units and money would come back twice.
        if (db.selectOne(QStringLiteral("SELECT 1 FROM returns WHERE sale_id = $1 AND status = 'completed' LIMIT 1"),
                         {saleId}))
            throw Error(QStringLiteral("Part of this sale was returned: return the rest instead of voiding it"));
        // Quantities come straight from the sale's lines. There is no restock choice as in a
        // refund, so whatever has a stock row gets its units back.
        for (const SqlRow& l :
             db.select(QStringLiteral("SELECT product_id, quantity FROM sale_items WHERE sale_id = $1 ORDER BY id"),
                       {saleId}))
            restock(db, l.integer(u"product_id"), l.integer(u"quantity"));
        // The reason takes the place of the sale's notes. The status must change before the
        // shift's totals are recalculated, or they would still include this sale.
        db.execute(QStringLiteral("UPDATE sales SET status = 'voided', notes = $2, updated_at = CURRENT_TIMESTAMP "
                                  "WHERE id = $1"),
                   {saleId, QString(QStringLiteral("Voided: ") + reason)});
        // A voided sale counts nowhere: its shift's stored totals leave it out from now on.
        if (!sale.isNull(u"shift_id"))
            m_shifts.updateShiftTotals(sale.integer(u"shift_id"));
        // Used only in the audit text; the drawer amount is worked out separately from the cash
        // payments.
        const double total = amounts::round(sale.number(u"total_amount"));
        if (shiftId) {
            // Only the cash this sale left in the drawer goes back out: what was tendered in cash
            // less the change given. A card, mobile money or bank transfer sale never put cash in.
            const double tendered =
                db.selectOne(QStringLiteral("SELECT COALESCE(SUM(sp.amount), 0) AS cash FROM sale_payments sp JOIN "
                                            "payment_methods pm ON pm.id = sp.payment_method_id WHERE sp.sale_id = $1 "
                                            "AND pm.type = 'cash'"),
                             {saleId})
                    ->number(u"cash");
            // 1000 tendered with 250 change left 750 in the drawer. With no cash tendered the
            // result is 0, and the change is ignored instead of making the amount negative.
            const qint64 kept = cents(tendered) > 0 ? cents(tendered) - cents(sale.number(u"change_given")) : 0;
            if (kept > 0) {
                // The shift has to be open only when cash goes out, so a sale paid entirely by
                // card can be voided without this check.
                m_shifts.requireOpen(*shiftId);
                const double balance = m_shifts.getCurrentBalance(*shiftId);
                m_shifts.recordEvent(DrawerEvent{*shiftId, QStringLiteral("refund"), fromCents(kept),
                                                 fromCents(cents(balance) - kept), userId,
                                                 QStringLiteral("Void — ") + reason, saleId, QStringLiteral("sale")});
            }
        }
        // Logged inside the transaction, after the stock, status and drawer steps, so a void that
        // fails on one of them does not reach the entry.
        m_audit.logWithin(
            db, AuditEntry{
                    userId, QStringLiteral("sale:voided"), QStringLiteral("sale"), saleId,
                    QStringLiteral("Sale #%1 voided — %2. Reason: %3").arg(saleId).arg(total, 0, 'f', 2).arg(reason)});
    });
}

} // namespace kovira
