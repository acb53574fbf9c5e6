/*
 * Follows each M-Pesa prompt from sending to sale through its row in mpesa_checkouts. promptSent
 * stores the cart as a pending row; confirmed then makes it paid or mismatch, failed closes it,
 * and decide lets a manager turn a mismatch into paid or failed. Only a paid row can go through
 * completeKeptCart, which rebuilds the cart and hands it to the sale service. Methods that change
 * a row write it in one transaction with its audit entry, so that the log and the status stay in
 * step.
 */
#include "app/sales/mpesa_service.h"

#include "app/access/access.h"
#include "app/audit/audit_service.h"
#include "app/common/amounts.h"
#include "app/common/formatters.h"
#include "app/data/connection.h"
#include "app/payments/mpesa.h"
#include "host/error.h"

#include "app/catalog/catalog_store.h"
#include "app/sales/sale_service.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace kovira {

namespace {

// Shared start of the queries that fromRow reads; the trailing space lets callers append their
// WHERE. The left join keeps a checkout in the result even when it has no matching user, whose
// name is then null.
constexpr const char* kColumns =
    "SELECT c.*, u.full_name AS user_name FROM mpesa_checkouts c LEFT JOIN users u ON u.id = c.user_id ";

MpesaCheckout fromRow(const SqlRow& r)
{
    MpesaCheckout c;
    c.id = r.integer(u"id");
    c.checkout_id = r.text(u"checkout_id");
    c.amount_asked = r.integer(u"amount_asked");
    c.amount_due = r.number(u"amount_due");
    c.phone = r.text(u"phone");
    c.cart = r.text(u"cart");
    // A null user, shift or sale leaves the optional field unset, where reading it as a number
    // could pass for an id.
    if (!r.isNull(u"user_id"))
        c.user_id = r.integer(u"user_id");
    c.user_name = r.text(u"user_name");
    if (!r.isNull(u"shift_id"))
        c.shift_id = r.integer(u"shift_id");
    c.status = r.text(u"status");
    c.receipt = r.text(u"receipt");
    c.reported_amount = r.number(u"reported_amount");
    c.result_text = r.text(u"result_text");
    c.created_at = r.text(u"created_at");
    if (!r.isNull(u"sale_id"))
        c.sale_id = r.integer(u"sale_id");
    return c;
}

QString shillings(double v)
{
    // The currency is fixed here because M-Pesa amounts in this service are Kenyan shillings.
    return format::money(v, QStringLiteral("KES"));
}

} // namespace

MpesaService::MpesaService(
    ConnectionAccessor& connection, Access& access, AuditService& audit, CatalogStore& catalog, SaleService& sales)
    : m_connection(connection), m_access(access), m_audit(audit), m_catalog(catalog), m_sales(sales)
{
}

QList<PaymentEntry> MpesaService::paymentsFor(const MpesaCheckout& checkout, double total)
{
    // The prompt asks whole shillings, so it may pay a few cents beyond the sale: the books
    // record what paid for the sale, and no change is given from the drawer for it.
    const qint64 totalCents = amounts::cents(total);
    // Compared in cents to keep the split exact. For a total of 250.00 and 200.00 reported, 200.00
    // is mobile money and 50.00 cash; with 250.00 or more reported there is no cash entry.
    const qint64 mobile = qMin(amounts::cents(checkout.reported_amount), totalCents);
    QList<PaymentEntry> payments{{QStringLiteral("mobile_money"), amounts::fromCents(mobile), checkout.receipt}};
    if (mobile < totalCents)
        payments.append(PaymentEntry{QStringLiteral("cash"), amounts::fromCents(totalCents - mobile), QString()});
    return payments;
}

void MpesaService::decide(qint64 userId, const QString& checkoutId, bool accept)
{
    // The permission is checked before the transaction opens, so a refused user changes nothing.
    m_access.require(userId, QStringLiteral("sales:refund"),
                     QStringLiteral("Only a manager can decide on an M-Pesa amount that differs"));
    const Database db = m_connection.get();
    db.transaction([&] {
        const std::optional<MpesaCheckout> c = find(checkoutId);
        if (!c)
            throw Error(QStringLiteral("This M-Pesa payment is no longer kept"), ErrorKind::NotFound);
        // Only a mismatch can be decided, and deciding moves the row out of that status. A second
        // decision on the same payment therefore ends here instead of replacing the first.
        if (c->status != QLatin1String("mismatch"))
            throw Error(QStringLiteral("This M-Pesa payment was already decided"), ErrorKind::Conflict);
        const QString received = shillings(c->reported_amount), asked = shillings(double(c->amount_asked));
        const QString name =
            db.selectOne(QStringLiteral("SELECT full_name FROM users WHERE id = $1"), {userId})->text(u"full_name");
        QString text;
        if (accept) {
            // The amount asked is in whole shillings, hence the factor 100. With 500 asked and
            // 450.00 received this is 45000 − 50000 = −5000, so the text says that 50.00 is taken
            // in cash.
            const qint64 diff = amounts::cents(c->reported_amount) - c->amount_asked * 100;
            text = QStringLiteral("%1 accepted %2 received for %3 asked (receipt %4)")
                       .arg(name, received, asked, c->receipt);
            if (diff < 0)
                text += QStringLiteral("; the rest, %1, is taken in cash").arg(shillings(amounts::fromCents(-diff)));
            else
                text += QStringLiteral("; %1 paid beyond the sale goes back to the customer by M-Pesa")
                            .arg(shillings(amounts::fromCents(diff)));
            // From here the payment counts like a confirmed one and completeKeptCart takes it. The
            // reported amount is left as it was, since paymentsFor needs it to work out the part
            // due in cash.
            db.execute(QStringLiteral("UPDATE mpesa_checkouts SET status = 'paid', result_text = $1, "
                                      "resolved_at = CURRENT_TIMESTAMP WHERE checkout_id = $2"),
                       {text, checkoutId});
        } else {
            text = QStringLiteral("%1 declined %2 received for %3 asked (receipt %4): return it to the customer")
                       .arg(name, received, asked, c->receipt);
            // A declined payment is closed as failed, which takes it off the list of unsettled
            // ones; the text keeps the receipt and the amount to return.
            db.execute(QStringLiteral("UPDATE mpesa_checkouts SET status = 'failed', result_text = $1, "
                                      "resolved_at = CURRENT_TIMESTAMP WHERE checkout_id = $2"),
                       {text, checkoutId});
        }
        // The entry carries the same text as the row, plus the figures as separate fields.
        m_audit.logWithin(db, AuditEntry{userId, QStringLiteral("mpesa:decided"), QStringLiteral("mpesa"), std::nullopt,
                                         text, std::nullopt, std::nullopt,
                                         QJsonObject{{QStringLiteral("checkout"), checkoutId},
                                                     {QStringLiteral("receipt"), c->receipt},
                                                     {QStringLiteral("decision"),
                                                      accept ? QStringLiteral("accepted") : QStringLiteral("declined")},
                                                     {QStringLiteral("asked"), double(c->amount_asked)},
                                                     {QStringLiteral("reported"), c->reported_amount}}});
    });
}

SaleRecord
MpesaService::completeKeptCart(const MpesaCheckout& checkout, const Settings& settings, qint64 userId, qint64 shiftId)
{
    // Pending, failed and mismatched payments stop here, before any sale is made; a mismatch has
    // to pass through decide first.
    if (checkout.status != QLatin1String("paid"))
        throw Error(QStringLiteral("This M-Pesa payment is not confirmed"), ErrorKind::Conflict);
    // The kept cart is an object with "lines" and "discount", each line an array of product id,
    // quantity and unit price: [7, 2, 150] is two of product 7 at 150 each. Text that does not
    // parse gives no lines and ends at the empty cart error below.
    const QJsonObject cart = QJsonDocument::fromJson(checkout.cart.toUtf8()).object();
    const QJsonArray lines = cart.value(u"lines").toArray();
    QList<qint64> ids;
    for (const QJsonValue& l : lines)
        ids.append(qint64(l.toArray().at(0).toDouble()));
    const QList<Product> products = m_catalog.getProductsByIds(ids);
    QList<CartLine> items;
    for (const QJsonValue& v : lines) {
        const QJsonArray l = v.toArray();
        const qint64 id = qint64(l.at(0).toDouble());
        // Looked up by id, so the order in which the catalog returns products does not matter, nor
        // does an id that appears twice in the cart.
        const auto p = std::find_if(products.cbegin(), products.cend(), [id](const Product& x) { return x.id == id; });
        // One missing product stops the whole sale, as leaving its line out would make the total
        // differ from what the customer was asked to pay.
        if (p == products.cend())
            throw Error(QStringLiteral("A product of this cart no longer exists"));
        CartLine line{*p, qint64(l.at(1).toDouble())};
        // Only the price comes from the kept cart; the other product fields, tax class included,
        // are those of the catalog now.
        line.product.selling_price = l.at(2).toDouble(); // the price the customer was asked for
        items.append(line);
    }
    if (items.isEmpty())
        throw Error(QStringLiteral("The kept cart is empty"));
    const double discount = cart.value(u"discount").toDouble();
    // The payments are sized to a total worked out from the same items, discount and settings that
    // go to completeSale, so that they cover the sale exactly.
    return m_sales.completeSale(items, 1, paymentsFor(checkout, computeTotals(items, discount, settings).total),
                                settings, shiftId, userId, discount);
}

void MpesaService::promptSent(qint64 userId,
                              std::optional<qint64> shiftId,
                              const QString& checkoutId,
                              double due,
                              const QString& phone,
                              const QString& cart)
{
    const Database db = m_connection.get();
    // Both amounts are kept: `due` is what the sale comes to, `asked` the whole shillings of the
    // prompt. A later confirmation is compared with `asked`.
    const qint64 asked = mpesa::promptAmount(due);
    db.transaction([&] {
        // No status is given, so the row starts with the table's default. If the checkout id is
        // already stored, the first row stays untouched, along with any answer it has received.
        db.execute(QStringLiteral("INSERT INTO mpesa_checkouts (checkout_id, amount_asked, amount_due, phone, cart, "
                                  "user_id, shift_id) VALUES ($1, $2, $3, $4, $5, $6, $7) "
                                  "ON CONFLICT(checkout_id) DO NOTHING"),
                   {checkoutId, asked, due, phone, cart, userId, shiftId ? QVariant(*shiftId) : QVariant()});
        m_audit.logWithin(db,
                          AuditEntry{userId, QStringLiteral("mpesa:prompt_sent"), QStringLiteral("mpesa"), std::nullopt,
                                     QStringLiteral("Prompt for %1 sent to %2").arg(shillings(double(asked)), phone),
                                     std::nullopt, std::nullopt,
                                     QJsonObject{{QStringLiteral("checkout"), checkoutId},
                                                 {QStringLiteral("amount"), double(asked)}}});
    });
}

MpesaService::Verdict MpesaService::confirmed(qint64 userId,
                                              const QString& checkoutId,
                                              const QString& receipt,
                                              std::optional<double> reported)
{
    const Database db = m_connection.get();
    Verdict verdict;
    db.transaction([&] {
        const auto row =
            db.selectOne(QStringLiteral("SELECT * FROM mpesa_checkouts WHERE checkout_id = $1"), {checkoutId});
        // An unknown checkout has 0 asked and can never match below, so its verdict is never ok.
        const qint64 asked = row ? row->integer(u"amount_asked") : 0;
        // A confirmation without an amount is taken to be for the amount asked.
        const double reportedAmount = reported.value_or(double(asked));
        // Both receipt checks come before the update, so that one M-Pesa payment cannot pay for
        // two sales. The returns leave only the lambda: the row stays as it was, and the caller
        // gets a verdict that is not ok, with the reason.
        if (const auto used = db.selectOne(
                QStringLiteral("SELECT s.sale_number FROM sale_payments sp JOIN sales s ON s.id = sp.sale_id "
                               "WHERE sp.reference_number = $1 LIMIT 1"),
                {receipt})) {
            verdict.message = QStringLiteral("M-Pesa receipt %1 is already recorded on sale %2")
                                  .arg(receipt, used->text(u"sale_number"));
            return;
        }
        // The checkout itself is left out of the search, so hearing the same confirmation twice is
        // not taken for a reused receipt.
        if (db.selectOne(QStringLiteral("SELECT 1 FROM mpesa_checkouts WHERE receipt = $1 AND checkout_id <> $2"),
                         {receipt, checkoutId})) {
            verdict.message = QStringLiteral("M-Pesa receipt %1 was already reported for another payment").arg(receipt);
            return;
        }
        // The prompt asked whole shillings: exactly that, to the cent, pays for the sale.
        const bool matches = row && (!reported || qRound64(reportedAmount * 100) == asked * 100);
        // A completed row is not touched, since its sale is already made. A failed one is: a
        // confirmation that arrives after the prompt was given up still makes it paid or mismatch.
        db.execute(
            QStringLiteral("UPDATE mpesa_checkouts SET status = $1, receipt = $2, reported_amount = $3, "
                           "resolved_at = CURRENT_TIMESTAMP WHERE checkout_id = $4 AND status <> 'completed'"),
            {matches ? QStringLiteral("paid") : QStringLiteral("mismatch"), receipt, reportedAmount, checkoutId});
        if (matches) {
            verdict.ok = true;
            m_audit.logWithin(
                db, AuditEntry{
                        userId, QStringLiteral("mpesa:confirmed"), QStringLiteral("mpesa"), std::nullopt,
                        QStringLiteral("%1 received, receipt %2").arg(shillings(reportedAmount), receipt), std::nullopt,
                        std::nullopt,
                        QJsonObject{{QStringLiteral("checkout"), checkoutId}, {QStringLiteral("receipt"), receipt}}});
            return;
        }
        // The same message goes to the caller and into the audit log, so both name the same
        // amounts and receipt.
        verdict.message = QStringLiteral("M-Pesa reported %1 but %2 was asked (receipt %3). The payment is not "
                                         "recorded: a manager must decide what to do with it.")
                              .arg(shillings(reportedAmount), shillings(double(asked)), receipt);
        m_audit.logWithin(db, AuditEntry{userId, QStringLiteral("mpesa:mismatch"), QStringLiteral("mpesa"),
                                         std::nullopt, verdict.message, std::nullopt, std::nullopt,
                                         QJsonObject{{QStringLiteral("checkout"), checkoutId},
                                                     {QStringLiteral("receipt"), receipt},
                                                     {QStringLiteral("asked"), double(asked)},
                                                     {QStringLiteral("reported"), reportedAmount}}});
    });
    return verdict;
}

void MpesaService::failed(qint64 userId, const QString& checkoutId, const QString& text)
{
    const Database db = m_connection.get();
    db.transaction([&] {
        // Only a pending row can fail. A late or repeated failure finds no row to change, so it
        // neither undoes a confirmed payment nor adds another audit entry.
        const ExecResult r =
            db.execute(QStringLiteral("UPDATE mpesa_checkouts SET status = 'failed', result_text = $1, "
                                      "resolved_at = CURRENT_TIMESTAMP WHERE checkout_id = $2 AND status = 'pending'"),
                       {text, checkoutId});
        if (r.rowsAffected > 0)
            m_audit.logWithin(db, AuditEntry{userId, QStringLiteral("mpesa:failed"), QStringLiteral("mpesa"),
                                             std::nullopt, text, std::nullopt, std::nullopt,
                                             QJsonObject{{QStringLiteral("checkout"), checkoutId}}});
    });
}

void MpesaService::leftInDoubt(qint64 userId, const QString& checkoutId)
{
    const auto c = find(checkoutId);
    if (!c || c->status != QLatin1String("pending"))
        return;
    // Only the doubt is logged. The row stays pending, so openFor and unsettled still return it
    // and a later confirmed or failed can settle it.
    m_audit.logWithin(
        m_connection.get(),
        AuditEntry{
            userId, QStringLiteral("mpesa:in_doubt"), QStringLiteral("mpesa"), std::nullopt,
            QStringLiteral("Prompt for %1 to %2 not yet answered").arg(shillings(double(c->amount_asked)), c->phone),
            std::nullopt, std::nullopt, QJsonObject{{QStringLiteral("checkout"), checkoutId}}});
}

std::optional<MpesaCheckout> MpesaService::find(const QString& checkoutId)
{
    const auto row = m_connection.get().selectOne(
        QString::fromLatin1(kColumns) + QStringLiteral("WHERE c.checkout_id = $1"), {checkoutId});
    return row ? std::optional(fromRow(*row)) : std::nullopt;
}

std::optional<MpesaCheckout> MpesaService::openFor(const QString& cart)
{
    // The cart is compared as text, so it must be written exactly as it was for promptSent; the
    // same lines in another order do not match. Of several open prompts the newest wins, and
    // failed or mismatched ones are not returned.
    const auto row = m_connection.get().selectOne(
        QString::fromLatin1(kColumns) +
            QStringLiteral("WHERE c.cart = $1 AND c.status IN ('pending', 'paid') ORDER BY c.id DESC LIMIT 1"),
        {cart});
    return row ? std::optional(fromRow(*row)) : std::nullopt;
}

QList<MpesaCheckout> MpesaService::unsettled()
{
    QList<MpesaCheckout> list;
    // Unlike openFor this includes mismatches, which wait for decide. The newest come first and
    // the list stops at 200, so older ones beyond that are left out.
    for (const SqlRow& r : m_connection.get().select(
             QString::fromLatin1(kColumns) +
             QStringLiteral("WHERE c.status IN ('pending', 'paid', 'mismatch') ORDER BY c.id DESC LIMIT 200")))
        list.append(fromRow(r));
    return list;
}

} // namespace kovira
