#include "app/sales/sale_service.h"

#include "app/access/access.h"
#include "app/common/amounts.h"

#include "app/audit/audit_service.h"
#include "app/shifts/shift_service.h"
#include "host/error.h"

#include <QHash>
#include <QJsonArray>

namespace kovira {

SaleService::SaleService(ConnectionAccessor& connection, ShiftService& shifts, AuditService& audit, Access& access)
    : m_connection(connection), m_shifts(shifts), m_audit(audit), m_access(access)
{
}

QString SaleService::saleNumber(qint64 existingSales)
{
    return QStringLiteral("INV-%1").arg(existingSales + 1, 5, 10, QLatin1Char('0'));
}

SaleRecord SaleService::completeSale(const QList<CartLine>& items,
                                     qint64 customerId,
                                     const QList<PaymentEntry>& payments,
                                     const Settings& settings,
                                     qint64 shiftId,
                                     qint64 userId,
                                     double discount)
{
    // The rules hold here, whatever screen or option asked.
    if (discount != 0) {
        m_access.require(userId, QStringLiteral("discounts:apply"),
                         QStringLiteral("You don't have permission to apply discounts"));
        if (discount < 0)
            throw Error(QStringLiteral("A discount cannot be negative"));
    }
    const Totals t = computeTotals(items, discount, settings);
    if (amounts::cents(t.discount) > amounts::cents(t.subtotal))
        throw Error(QStringLiteral("Discount cannot be more than the subtotal"));
    double paid = 0, cash = 0, card = 0, mobile = 0;
    for (const PaymentEntry& p : payments) {
        paid += p.amount;
        if (p.type == QLatin1String("cash"))
            cash += p.amount;
        else if (p.type == QLatin1String("card"))
            card += p.amount;
        else if (p.type == QLatin1String("mobile_money") || p.type == QLatin1String("mpesa"))
            mobile += p.amount;
    }
    const double change = qMax(0.0, paid - t.total);

    SaleRecord record;
    const Database db = m_connection.get();
    db.transaction([&] {
        // Checked inside the transaction: a second till closing the shift meanwhile cannot slip
        // a sale into a closed shift.
        m_shifts.requireOpen(shiftId);
        // The number of sales so far. Sales are never deleted and their ids never skip (a
        // rolled-back insert gives its id back), so the highest id is that number — read from the
        // top of the key instead of counting a million rows (50 ms on the first sale of the day).
        const qint64 count = db.selectOne(QStringLiteral("SELECT COALESCE(MAX(id), 0) AS n FROM sales"))->integer(u"n");
        const QString number = saleNumber(count);
        db.execute(
            QStringLiteral("INSERT INTO sales (sale_number, customer_id, shift_id, status, subtotal, discount_amount, "
                           "tax_amount, total_amount, amount_paid, change_given, payment_status, served_by) "
                           "VALUES ($1, $2, $3, 'completed', $4, $5, $6, $7, $8, $9, 'paid', $10)"),
            {number, customerId, shiftId, t.subtotal, discount, t.tax, t.total, paid, change, userId});
        const auto row = db.selectOne(QStringLiteral("SELECT * FROM sales WHERE sale_number = $1"), {number});
        if (!row)
            throw Error(QStringLiteral("The new sale could not be read back"));
        record.sale = *row;
        const qint64 saleId = row->integer(u"id");

        for (const CartLine& l : items) {
            db.execute(
                QStringLiteral("INSERT INTO sale_items (sale_id, product_id, product_name, quantity, unit_price, "
                               "cost_price) VALUES ($1, $2, $3, $4, $5, $6)"),
                {saleId, l.product.id, l.product.name, l.quantity, l.product.selling_price, l.product.cost_price});
            record.items.append(
                SaleItem{l.product.id, l.product.name, l.quantity, l.product.selling_price, l.product.cost_price});
        }
        for (const PaymentEntry& p : payments) {
            const auto method = db.selectOne(
                QStringLiteral("SELECT id FROM payment_methods WHERE type = $1 ORDER BY id LIMIT 1"), {p.type});
            if (!method)
                continue; // an unknown type still counts in paid and the totals
            db.execute(
                QStringLiteral("INSERT INTO sale_payments (sale_id, payment_method_id, amount, reference_number) "
                               "VALUES ($1, $2, $3, $4)"),
                {saleId, method->integer(u"id"), p.amount, p.reference.isEmpty() ? QVariant() : QVariant(p.reference)});
        }
        for (const CartLine& l : items) {
            if (l.product.track_inventory)
                db.execute(QStringLiteral("UPDATE inventory SET quantity_on_hand = MAX(0, quantity_on_hand - $1) "
                                          "WHERE product_id = $2"),
                           {l.quantity, l.product.id});
        }
        const double cashKept = cash > 0 ? cash - change : 0.0;
        db.execute(QStringLiteral(
                       "UPDATE shifts SET cash_sales = cash_sales + $1, card_sales = card_sales + $2, "
                       "mobile_money_sales = mobile_money_sales + $3, total_sales = total_sales + $4 WHERE id = $5"),
                   {cashKept, card, mobile, t.total, shiftId});
        if (cash > 0) {
            const double balance = m_shifts.getCurrentBalance(shiftId) + cash;
            m_shifts.recordEvent(DrawerEvent{shiftId, QStringLiteral("sale"), cash, balance, userId,
                                             QStringLiteral("Sale ") + number, saleId, QStringLiteral("sale")});
            if (change > 0)
                m_shifts.recordEvent(DrawerEvent{shiftId, QStringLiteral("cash_out"), change, balance - change, userId,
                                                 QStringLiteral("Change for ") + number, saleId,
                                                 QStringLiteral("sale")});
        }
        if (customerId != 1)
            db.execute(
                QStringLiteral("UPDATE customers SET total_purchases = total_purchases + $1, total_orders = "
                               "total_orders + 1, last_purchase_date = DATE('now'), updated_at = CURRENT_TIMESTAMP "
                               "WHERE id = $2"),
                {t.total, customerId});
        QJsonArray types;
        for (const PaymentEntry& p : payments)
            types.append(p.type);
        m_audit.logWithin(
            db, AuditEntry{userId, QStringLiteral("sale:completed"), QStringLiteral("sale"), saleId,
                           QStringLiteral("%1 — %2 (%3 items)").arg(number).arg(t.total, 0, 'f', 2).arg(items.size()),
                           std::nullopt, std::nullopt, QJsonObject{{"payments", types}}});
    });

    record.payments = payments;
    if (customerId == 1)
        record.customer_name = QStringLiteral("Walk-in");
    return record;
}

SqlRows SaleService::getPaymentMethods()
{
    return m_connection.get().select(
        QStringLiteral("SELECT * FROM payment_methods WHERE is_active = 1 ORDER BY sort_order, name"));
}

QList<SaleRecord> SaleService::getSales(int limit, std::optional<qint64> shiftId)
{
    // On a reader: the history and reports never hold up the till. The newest sales come from
    // the date index; their lines and payments then come in one query each.
    const Database db = m_connection.get();
    QString sql =
        QStringLiteral("SELECT s.*, c.name AS customer_name, u.full_name AS served_by_name FROM sales s "
                       "LEFT JOIN customers c ON c.id = s.customer_id LEFT JOIN users u ON u.id = s.served_by");
    QVariantList values{limit};
    if (shiftId) {
        sql += QStringLiteral(" WHERE s.shift_id = $2");
        values.append(*shiftId);
    }
    sql += QStringLiteral(" ORDER BY s.created_at DESC, s.id DESC LIMIT $1");
    QList<SaleRecord> out;
    QHash<qint64, qsizetype> at;
    QVariantList ids;
    QStringList marks;
    for (const SqlRow& row : db.read(sql, values)) {
        SaleRecord r;
        r.sale = row;
        r.customer_name = row.text(u"customer_name");
        r.served_by_name = row.text(u"served_by_name");
        at.insert(r.id(), out.size());
        ids.append(r.id());
        marks.append(QStringLiteral("$%1").arg(ids.size()));
        out.append(r);
    }
    if (out.isEmpty())
        return out;
    const QString in = marks.join(u',');
    for (const SqlRow& i : db.read(
             QStringLiteral("SELECT * FROM sale_items WHERE sale_id IN (") + in + QStringLiteral(") ORDER BY id"), ids))
        out[at.value(i.integer(u"sale_id"))].items.append(
            SaleItem{i.integer(u"product_id"), i.text(u"product_name"), i.integer(u"quantity"), i.number(u"unit_price"),
                     i.number(u"cost_price"), i.number(u"discount_amount"), i.number(u"tax_amount")});
    for (const SqlRow& p :
         db.read(QStringLiteral("SELECT sp.sale_id, pm.type, sp.amount, sp.reference_number FROM sale_payments sp "
                                "JOIN payment_methods pm ON pm.id = sp.payment_method_id WHERE sp.sale_id IN (") +
                     in + QStringLiteral(") ORDER BY sp.id"),
                 ids))
        out[at.value(p.integer(u"sale_id"))].payments.append(
            PaymentEntry{p.text(u"type"), p.number(u"amount"), p.text(u"reference_number")});
    return out;
}

} // namespace kovira
