/*
 * Takes a cart and its payments through to a stored sale, and reads stored sales back with their
 * lines, refunds and payments. completeSale checks the discount, the PIN and the payments first,
 * then writes the sale and what depends on it (stock, shift sums, drawer events, customer totals,
 * audit entry) inside one transaction. getSales and findSales only build a query that picks the
 * sales; both hand it to readSales, which turns the rows into records and fetches their details.
 * Money is compared and summed in whole cents and turned back into a double only to be stored or
 * shown. What a record says about its VAT and its state is worked out from its lines each time it
 * is asked.
 */
#include "app/sales/sale_service.h"

#include "app/access/access.h"
#include "app/common/amounts.h"
#include "app/common/vat.h"

#include "app/audit/audit_service.h"
#include "app/shifts/shift_service.h"
#include "host/error.h"

#include <QHash>
#include <QJsonArray>
#include <QSet>

namespace kovira {

SaleService::SaleService(ConnectionAccessor& connection, ShiftService& shifts, AuditService& audit, Access& access)
    : m_connection(connection), m_shifts(shifts), m_audit(audit), m_access(access)
{
}

// Works on any row that carries the sales table's own column names, so it serves both the plain
// SELECT * after an insert and the joined queries. The joined names of customer and server are not
// part of the header; readSales sets them on the record.
SaleHeader SaleHeader::fromRow(const SqlRow& r)
{
    // A NULL column becomes an empty optional, so a sale without a customer, shift or server is
    // told apart from one that holds an id of 0.
    const auto optionalId = [&r](QStringView column) {
        return r.isNull(column) ? std::nullopt : std::optional(r.integer(column));
    };
    // The values go in by position. Neighbours often share a type (texts next to texts, amounts
    // next to amounts), so a swapped pair would still compile and silently mix up the fields; keep
    // this order in step with the struct.
    return SaleHeader{r.integer(u"id"),           r.text(u"sale_number"),
                      optionalId(u"customer_id"), optionalId(u"shift_id"),
                      r.text(u"sale_date"),       r.text(u"status"),
                      r.number(u"subtotal"),      r.number(u"discount_amount"),
                      r.number(u"tax_amount"),    r.number(u"total_amount"),
                      r.text(u"payment_status"),  r.number(u"amount_paid"),
                      r.number(u"change_given"),  r.text(u"notes"),
                      optionalId(u"served_by"),   r.text(u"created_at"),
                      r.text(u"updated_at"),      r.integer(u"prices_include_tax") != 0,
                      r.text(u"customer_tax_pin")};
}

// Sums the lines class by class, in the order vat::classes() gives; a line whose class is not in
// that list lands in no row. For 2 units at 50.00 with a discount of 10.00, tax of 14.40 and VAT
// of 14.40, paid is 10000 - 1000 + 1440 = 10440 cents, so the row shows 90.00 net and 14.40 VAT.
QList<VatLine> SaleRecord::vatByClass() const
{
    using amounts::cents;
    QList<VatLine> out;
    for (const QString& c : vat::classes()) {
        qint64 paid = 0, inside = 0;
        bool any = false;
        for (const SaleItem& i : items) {
            // A line stored without a tax class counts as the standard class.
            if ((i.tax_class.isEmpty() ? QString::fromLatin1(vat::kStandard) : i.tax_class) != c)
                continue;
            any = true;
            // Each amount is rounded to cents before it is added, so tiny errors in the doubles
            // cannot pile up over many lines.
            paid += cents(i.unit_price * double(i.quantity)) - cents(i.discount_amount) + cents(i.tax_amount);
            inside += cents(i.vat_amount);
        }
        // Tests for a line of the class, not for an amount: a class whose lines come to zero still
        // gets its row.
        if (any)
            out.append(VatLine{c, 0, amounts::fromCents(paid - inside), amounts::fromCents(inside)});
    }
    return out;
}

double SaleRecord::total() const
{
    return amounts::round(sale.total_amount);
}

double SaleRecord::change() const
{
    return amounts::round(sale.change_given);
}

// Derives the state from what came back rather than from the stored status alone, since a partly
// returned sale has no status of its own here. Of 3 units sold, 1 returned gives "part_refunded"
// and 3 give "refunded". A void wins over whatever was returned.
QString SaleRecord::state() const
{
    const QString s = status();
    if (s == QLatin1String("voided"))
        return s;
    qint64 sold = 0, returned = 0;
    for (const SaleItem& i : items) {
        sold += i.quantity;
        returned += i.quantity_returned;
    }
    // With neither units nor money back, a stored "refunded" is kept as it is, and every other
    // status reads as "completed". Money given back without units skips this branch and normally
    // ends as "part_refunded".
    if (returned == 0 && amounts::cents(refunded) == 0)
        return s == QLatin1String("refunded") ? s : QStringLiteral("completed");
    return returned >= sold ? QStringLiteral("refunded") : QStringLiteral("part_refunded");
}

namespace {

// The LEFT JOINs keep a sale whose customer or user is missing; an inner join would drop it from
// the history. The text ends after the joins because getSales appends its WHERE and ORDER BY to
// it, using the alias s.
constexpr const char* kSaleHeader =
    "SELECT s.*, c.name AS customer_name, u.full_name AS served_by_name FROM sales s "
    "LEFT JOIN customers c ON c.id = s.customer_id LEFT JOIN users u ON u.id = s.served_by";

} // namespace

// Five digits are the least, not the most: 0 existing sales give INV-00001 and 99999 give
// INV-100000. findSales uses the same function to turn typed digits into a number, so a new format
// here changes the search with it.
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
                                     double discount,
                                     const QString& customerTaxPin)
{
    // The rules hold here, whatever screen or option asked.
    if (discount != 0) {
        // Asked only when there is a discount, so a user without the right can still sell at full
        // price.
        m_access.require(userId, QStringLiteral("discounts:apply"),
                         QStringLiteral("You don't have permission to apply discounts"));
        if (discount < 0)
            throw Error(QStringLiteral("A discount cannot be negative"));
    }
    // The totals hold one entry per cart line in the cart's order; the insert loop below pairs
    // t.lines with items by index.
    const Totals t = computeTotals(items, discount, settings);
    // Compared in cents, so a discount equal to the subtotal passes even if the two doubles differ
    // far behind the point.
    if (amounts::cents(t.discount) > amounts::cents(t.subtotal))
        throw Error(QStringLiteral("Discount cannot be more than the subtotal"));
    // Printed on a business customer's invoice: only one that can be a PIN.
    const QString pin = vat::pinText(customerTaxPin);
    // An empty PIN is fine and is stored as NULL; only a filled one has to be valid.
    if (!pin.isEmpty() && !vat::isPin(pin))
        throw Error(QString::fromLatin1(vat::kPinProblem), ErrorKind::Validation);
    // Every amount at the cents it is shown and printed with, summed in whole cents.
    QList<PaymentEntry> taken = payments;
    // Works on a copy, because amounts are rounded and M-Pesa codes rewritten; the copy is what
    // gets stored and returned.
    qint64 paidCents = 0, cashCents = 0, cardCents = 0, mobileCents = 0;
    QSet<QString> codes;
    for (PaymentEntry& p : taken) {
        p.amount = amounts::round(p.amount);
        const qint64 c = amounts::cents(p.amount);
        if (c < 0)
            throw Error(QStringLiteral("A payment cannot be negative"));
        // Every payment counts towards the total paid, whatever its type. Types not named below
        // enter none of the three partial sums, so they reach the shift only through total_sales.
        paidCents += c;
        if (p.type == QLatin1String("cash"))
            cashCents += c;
        else if (p.type == QLatin1String("card"))
            cardCents += c;
        else if (p.type == QLatin1String("mobile_money") || p.type == QLatin1String("mpesa"))
            mobileCents += c;
        // The code is rewritten before it is checked, so the same text is validated, compared with
        // the other codes of this sale, looked up among earlier sales and stored.
        if (p.type == QLatin1String("mpesa")) {
            p.reference = mpesaCodeText(p.reference);
            if (!isMpesaCode(p.reference))
                throw Error(QStringLiteral("An M-Pesa code is 10 letters and digits, as in the customer's message "
                                           "(e.g. QJN2T4XY8A)"));
            if (codes.contains(p.reference))
                throw Error(QStringLiteral("M-Pesa code %1 is entered twice").arg(p.reference), ErrorKind::Conflict);
            codes.insert(p.reference);
        }
    }
    const qint64 totalCents = amounts::cents(t.total);
    // Several payments may pay one sale; together they cover it, and only cash gives change.
    if (paidCents < totalCents)
        throw Error(QStringLiteral("The payments do not cover the total: %1 still due")
                        .arg(amounts::fromCents(totalCents - paidCents), 0, 'f', 2));
    // This also keeps the change within the cash. For a total of 500.00, a card payment of 600.00
    // is refused, while 300.00 by card and 300.00 in cash pass with 100.00 change. Without the
    // check, the cash kept further down could become negative.
    if (paidCents - cashCents > totalCents)
        throw Error(QStringLiteral("Only cash gives change: the other payments come to more than the total"));
    const qint64 changeCents = qMax<qint64>(0, paidCents - totalCents);
    const double paid = amounts::fromCents(paidCents), cash = amounts::fromCents(cashCents),
                 card = amounts::fromCents(cardCents), mobile = amounts::fromCents(mobileCents),
                 change = amounts::fromCents(changeCents);

    // Declared outside the transaction because the lambda fills it by reference and the steps
    // after it still need it.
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
        // A highest id of 41 makes this sale INV-00042. The number is also the key by which the
        // row is read back just below, so it has to be unique.
        const QString number = saleNumber(count);
        db.execute(
            QStringLiteral("INSERT INTO sales (sale_number, customer_id, shift_id, status, subtotal, discount_amount, "
                           "tax_amount, total_amount, amount_paid, change_given, payment_status, served_by, "
                           "prices_include_tax, customer_tax_pin) "
                           "VALUES ($1, $2, $3, 'completed', $4, $5, $6, $7, $8, $9, 'paid', $10, $11, $12)"),
            {number, customerId, shiftId, t.subtotal, t.discount, t.tax, t.total, paid, change, userId,
             t.inclusive ? 1 : 0, pin.isEmpty() ? QVariant() : QVariant(pin)});
        // Read back rather than built from the arguments, so the record carries what the database
        // filled in itself, such as the id and created_at.
        const auto row = db.selectOne(QStringLiteral("SELECT * FROM sales WHERE sale_number = $1"), {number});
        if (!row)
            throw Error(QStringLiteral("The new sale could not be read back"));
        record.sale = SaleHeader::fromRow(*row);
        const qint64 saleId = row->integer(u"id");

        // Each line keeps its share of the discount and the tax, so what the customer paid for it
        // is on the line itself (line_total) and a return gives back exactly that share.
        for (qsizetype i = 0; i < items.size(); ++i) {
            const CartLine& l = items.at(i);
            const LineAmounts& a = t.lines.at(i);
            const ExecResult line = db.execute(
                QStringLiteral(
                    "INSERT INTO sale_items (sale_id, product_id, product_name, quantity, unit_price, "
                    "cost_price, discount_amount, tax_amount, tax_class, vat_amount) VALUES ($1, $2, $3, $4, "
                    "$5, $6, $7, $8, $9, $10)"),
                {saleId, l.product.id, l.product.name, l.quantity, l.product.selling_price, l.product.cost_price,
                 a.discount, a.tax, a.taxClass, a.vat});
            // The line's new row id goes along, and the 0 after it is the quantity returned so
            // far. The order has to match the one readSales uses for the same struct.
            record.items.append(SaleItem{l.product.id, l.product.name, l.quantity, l.product.selling_price,
                                         l.product.cost_price, a.discount, a.tax, line.lastInsertId, 0, a.taxClass,
                                         a.vat});
        }
        for (const PaymentEntry& p : taken) {
            // An M-Pesa receipt or code pays for one sale: the same confirmation never pays two.
            const bool code = p.type == QLatin1String("mpesa");
            // A mobile money payment may come without a receipt and then skips the lookup.
            if ((code || p.type == QLatin1String("mobile_money")) && !p.reference.isEmpty()) {
                // Looks at the reference alone, whatever the method or status of the sale that
                // used it, so a code on a voided sale stays used. Payments of this sale already
                // inserted are seen too, which catches a mobile money receipt entered twice.
                if (const auto used = db.selectOne(
                        QStringLiteral("SELECT s.sale_number FROM sale_payments sp JOIN sales s ON s.id = sp.sale_id "
                                       "WHERE sp.reference_number = $1 LIMIT 1"),
                        {p.reference}))
                    throw Error((code ? QStringLiteral("M-Pesa code %1 was already used on sale %2")
                                      : QStringLiteral("M-Pesa receipt %1 is already recorded on sale %2"))
                                    .arg(p.reference, used->text(u"sale_number")),
                                ErrorKind::Conflict);
                // Ties the checkout that produced the receipt to this sale. It changes nothing if
                // no checkout has that receipt, and a code typed by hand is not looked for there.
                if (!code)
                    db.execute(QStringLiteral("UPDATE mpesa_checkouts SET status = 'completed', sale_id = $1, "
                                              "resolved_at = CURRENT_TIMESTAMP WHERE receipt = $2"),
                               {saleId, p.reference});
            }
            // A payment carries only its type, so when several methods share one, the lowest id
            // gets it.
            const auto method = db.selectOne(
                QStringLiteral("SELECT id FROM payment_methods WHERE type = $1 ORDER BY id LIMIT 1"), {p.type});
            if (!method)
                continue; // an unknown type still counts in paid and the totals
            db.execute(
                QStringLiteral("INSERT INTO sale_payments (sale_id, payment_method_id, amount, reference_number) "
                               "VALUES ($1, $2, $3, $4)"),
                {saleId, method->integer(u"id"), p.amount, p.reference.isEmpty() ? QVariant() : QVariant(p.reference)});
        }
        // Stock stops at zero: selling 5 with 3 on hand leaves 0, not -2. A product on two cart
        // lines is taken off twice, once for each line.
        for (const CartLine& l : items) {
            if (l.product.track_inventory)
                db.execute(QStringLiteral("UPDATE inventory SET quantity_on_hand = MAX(0, quantity_on_hand - $1) "
                                          "WHERE product_id = $2"),
                           {l.quantity, l.product.id});
        }
        // The shift counts the cash that stays, not the cash handed over. With a total of 500.00
        // paid by 300.00 card and 300.00 cash, cash_sales grows by 200.00, card_sales by 300.00
        // and total_sales by 500.00.
        const double cashKept = cashCents > 0 ? amounts::fromCents(cashCents - changeCents) : 0.0;
        db.execute(QStringLiteral(
                       "UPDATE shifts SET cash_sales = cash_sales + $1, card_sales = card_sales + $2, "
                       "mobile_money_sales = mobile_money_sales + $3, total_sales = total_sales + $4 WHERE id = $5"),
                   {cashKept, card, mobile, t.total, shiftId});
        // The drawer log shows both movements: the full cash in, then the change out. From 1000.00
        // in the drawer, 300.00 in cash with 100.00 change records balances of 1300.00 and
        // 1200.00.
        if (cashCents > 0) {
            // Read before the sale event is recorded, which is why the cash is added here; the
            // change event then goes on from this figure instead of asking again.
            const double balance = amounts::fromCents(amounts::cents(m_shifts.getCurrentBalance(shiftId)) + cashCents);
            m_shifts.recordEvent(DrawerEvent{shiftId, QStringLiteral("sale"), cash, balance, userId,
                                             QStringLiteral("Sale ") + number, saleId, QStringLiteral("sale")});
            if (changeCents > 0)
                m_shifts.recordEvent(DrawerEvent{shiftId, QStringLiteral("cash_out"), change,
                                                 amounts::fromCents(amounts::cents(balance) - changeCents), userId,
                                                 QStringLiteral("Change for ") + number, saleId,
                                                 QStringLiteral("sale")});
        }
        // Customer 1 is the walk-in customer, for whom no purchase totals are kept.
        if (customerId != 1)
            db.execute(
                QStringLiteral("UPDATE customers SET total_purchases = total_purchases + $1, total_orders = "
                               "total_orders + 1, last_purchase_date = DATE('now'), updated_at = CURRENT_TIMESTAMP "
                               "WHERE id = $2"),
                {t.total, customerId});
        // One entry per payment, so two card payments list "card" twice.
        QJsonArray types;
        for (const PaymentEntry& p : taken)
            types.append(p.type);
        m_audit.logWithin(
            db, AuditEntry{userId, QStringLiteral("sale:completed"), QStringLiteral("sale"), saleId,
                           QStringLiteral("%1 — %2 (%3 items)").arg(number).arg(t.total, 0, 'f', 2).arg(items.size()),
                           std::nullopt, std::nullopt, QJsonObject{{QStringLiteral("payments"), types}}});
    });

    record.payments = taken;
    // The planner follows the file as it grows (a best seller's history must not slow the till).
    if (record.id() % 1000 == 0)
        m_connection.refreshStatistics();
    // Only the walk-in name is set here; a record from readSales gets its customer's name from the
    // join instead.
    if (customerId == 1)
        record.customer_name = QStringLiteral("Walk-in");
    return record;
}

// Only active methods, in their set order, with the name deciding between equal positions.
QList<PaymentMethod> SaleService::getPaymentMethods()
{
    QList<PaymentMethod> out;
    for (const SqlRow& r : m_connection.get().select(
             QStringLiteral("SELECT * FROM payment_methods WHERE is_active = 1 ORDER BY sort_order, name")))
        out.append(PaymentMethod{r.integer(u"id"), r.text(u"name"), r.text(u"type"), r.text(u"account_number"),
                                 r.integer(u"is_active") != 0, int(r.integer(u"sort_order"))});
    return out;
}

QList<SaleRecord> SaleService::getSales(int limit, std::optional<qint64> shiftId)
{
    // On a reader: the history and reports never hold up the till. The newest sales come from
    // the date index; their lines and payments then come in one query each.
    QString sql = QString::fromLatin1(kSaleHeader);
    // The limit stays $1 although it comes last in the SQL, so the optional shift filter can take
    // $2 without renumbering.
    QVariantList values{limit};
    if (shiftId) {
        sql += QStringLiteral(" WHERE s.shift_id = $2");
        values.append(*shiftId);
    }
    // The id settles the order of sales that share a created_at, so the newer one still comes
    // first.
    sql += QStringLiteral(" ORDER BY s.created_at DESC, s.id DESC LIMIT $1");
    return readSales(sql, values);
}

// The UNION drops duplicates, so a sale matching by number and by customer name appears once. The
// limit applies to the ids, before the full rows are joined. A walk-in sale can still be found by
// its number.
QList<SaleRecord> SaleService::findSales(const QString& text, int limit)
{
    // Over every sale, from indexes only: an invoice number as printed (any case, or its digits
    // alone), or customers whose name starts with the text; newest first.
    const QString typed = text.trimmed();
    if (typed.isEmpty())
        return {};
    // Two values always go to the query. Typing 42 searches for "42" and "INV-00042", since
    // saleNumber adds one to what it is given; "inv-00042" is put in capitals and simply passed
    // twice, as is a zero or negative number.
    QVariantList numbers{typed.toUpper()};
    bool digits = false;
    const qint64 n = typed.toLongLong(&digits);
    if (digits && n > 0)
        numbers.append(saleNumber(n - 1));
    else
        numbers.append(typed.toUpper());
    QString like = typed;
    // The backslash has to come first, or it would double those added for % and _. Typed text such
    // as "50%" becomes "50\%" and matches a real percent sign instead of anything.
    like.replace(u'\\', QStringLiteral("\\\\"))
        .replace(u'%', QStringLiteral("\\%"))
        .replace(u'_', QStringLiteral("\\_"));
    // The customers first (CROSS JOIN keeps that order whatever the statistics), then their
    // sales through the customer index; the walk-in customer's sales are not a customer's.
    return readSales(
        QStringLiteral("SELECT s.*, c.name AS customer_name, u.full_name AS served_by_name FROM (SELECT id FROM sales "
                       "WHERE sale_number IN ($1, $2) UNION SELECT s2.id FROM customers c2 CROSS JOIN sales s2 ON "
                       "s2.customer_id = c2.id WHERE c2.name LIKE $3 ESCAPE '\\' AND c2.id <> 1 ORDER BY 1 DESC "
                       "LIMIT $4) f JOIN sales s ON s.id = f.id LEFT JOIN customers c ON c.id = s.customer_id "
                       "LEFT JOIN users u ON u.id = s.served_by ORDER BY s.id DESC"),
        {numbers.at(0), numbers.at(1), QString(like + u'%'), limit});
}

// The query must select the columns of sales plus customer_name and served_by_name, and its order
// is the order of the result. Lines, refunds and payments then come in one query each for the
// whole list, rather than a set of queries per sale.
QList<SaleRecord> SaleService::readSales(const QString& sql, const QVariantList& values)
{
    const Database db = m_connection.get();
    QList<SaleRecord> out;
    // Maps a sale's id to its index in the result, so detail rows find their sale whatever order
    // they arrive in. An index stays right while the list grows; a pointer into it might not.
    QHash<qint64, qsizetype> at;
    QVariantList ids;
    QStringList marks;
    for (const SqlRow& row : db.read(sql, values)) {
        SaleRecord r;
        r.sale = SaleHeader::fromRow(row);
        r.customer_name = row.text(u"customer_name");
        r.served_by_name = row.text(u"served_by_name");
        // Taken before the append, when the size is still the index this record is about to get.
        at.insert(r.id(), out.size());
        ids.append(r.id());
        // Numbered after the id is added, so the first is $1: two sales give "$1,$2", matching the
        // order of ids.
        marks.append(QStringLiteral("$%1").arg(ids.size()));
        out.append(r);
    }
    // Without sales there are no ids to bind, so the detail queries are skipped.
    if (out.isEmpty())
        return out;
    const QString in = marks.join(u',');
    // Only units of completed returns count as returned. INDEXED BY makes SQLite refuse the query
    // if idx_sale_items_sale is gone, so dropping or renaming that index breaks this read. A line
    // with no vat_amount stored falls back to its tax_amount.
    for (const SqlRow& i :
         db.read(QStringLiteral("SELECT si.*, (SELECT COALESCE(SUM(ri.quantity_returned), 0) FROM "
                                "return_items ri JOIN returns r ON r.id = ri.return_id WHERE "
                                "ri.sale_item_id = si.id AND r.status = 'completed') AS returned "
                                "FROM sale_items si INDEXED BY idx_sale_items_sale WHERE si.sale_id IN (") +
                     in + QStringLiteral(") ORDER BY si.id"),
                 ids))
        out[at.value(i.integer(u"sale_id"))].items.append(
            SaleItem{i.integer(u"product_id"), i.text(u"product_name"), i.integer(u"quantity"), i.number(u"unit_price"),
                     i.number(u"cost_price"), i.number(u"discount_amount"), i.number(u"tax_amount"), i.integer(u"id"),
                     i.integer(u"returned"), i.text(u"tax_class"),
                     i.isNull(u"vat_amount") ? i.number(u"tax_amount") : i.number(u"vat_amount")});
    // A sale without completed returns has no row here and keeps the initial value of refunded.
    // state() uses this sum next to the returned units.
    for (const SqlRow& r : db.read(QStringLiteral("SELECT sale_id, SUM(refund_amount) AS refunded FROM returns WHERE "
                                                  "status = 'completed' AND sale_id IN (") +
                                       in + QStringLiteral(") GROUP BY sale_id"),
                                   ids))
        out[at.value(r.integer(u"sale_id"))].refunded = amounts::round(r.number(u"refunded"));
    // Ordered by id, which is the order completeSale inserted the payments in.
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
