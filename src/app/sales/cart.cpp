/*
 * Holds the cart of a sale, prices it and turns it into JSON and back, along with the wording for
 * payment types and M-Pesa codes. The cart only keeps products and quantities; computeTotals takes
 * its lines with a discount and the settings and works out every amount afresh, and byClass then
 * sums up the result per tax class. Sums are made in whole cents and turned back into decimals at
 * the end, so that line amounts and totals agree.
 */
#include "app/sales/cart.h"
#include "app/common/setting_keys.h"

#include <algorithm>

#include "app/catalog/csv.h"
#include "app/common/amounts.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace kovira {

double readNumber(const QString& text)
{
    return csv::readDecimal(text).value_or(0);
}

Totals computeTotals(const QList<CartLine>& lines, double discount, const Settings& settings)
{
    using amounts::cents;
    using amounts::fromCents;
    Totals t;
    QList<qint64> gross;
    qint64 subtotal = 0;
    for (const CartLine& l : lines) {
        // Rounded per line before summing, so the subtotal is the sum of the line amounts as
        // shown, with no hidden fractions.
        gross.append(cents(l.product.selling_price * double(l.quantity)));
        subtotal += gross.last();
    }
    const qint64 off = cents(discount);
    const qint64 net = subtotal - off;
    t.taxEnabled = settings::taxEnabled.in(settings);
    t.inclusive = t.taxEnabled && settings::pricesIncludeTax.in(settings);
    // The standard rate is filled in even when tax is off; the rates of the lines are 0 in that
    // case.
    t.taxRate = vat::rate(QString::fromLatin1(vat::kStandard), settings);
    // The discount is split by line value: 4.00 off lines of 30.00 and 10.00 takes 3.00 from the
    // first and 1.00 from the second. VAT is worked out on what is left.
    const QList<qint64> lineOff = amounts::allocate(off, gross);
    // `lineTax` is what gets added to the price, `lineVat` the VAT in the line either way. Both
    // start as zeros and stay so when tax is off.
    QList<qint64> lineNet, lineTax(lines.size(), 0), lineVat(lines.size(), 0);
    QList<QString> classes;
    QList<double> rates;
    for (qsizetype i = 0; i < gross.size(); ++i) {
        lineNet.append(gross.at(i) - lineOff.at(i));
        const QString c = lines.at(i).product.tax_class;
        // A product with an unknown tax class is taxed as standard, so that each line belongs to a
        // class that the loops over vat::classes() can find.
        classes.append(vat::isClass(c) ? c : QString::fromLatin1(vat::kStandard));
        rates.append(t.taxEnabled ? vat::rate(classes.last(), settings) : 0.0);
    }
    // The VAT is already in the price: 116.00 at 16 percent holds 116 × 16 / 116 = 16.00.
    // `lineTax` stays 0, so nothing is added to the total.
    if (t.inclusive) {
        for (qsizetype i = 0; i < lineNet.size(); ++i)
            lineVat[i] = cents(fromCents(lineNet.at(i)) * rates.at(i) / (100.0 + rates.at(i)));
    } else if (t.taxEnabled) {
        for (const QString& c : vat::classes()) {
            qint64 classNet = 0;
            QList<qint64> weights;
            for (qsizetype i = 0; i < lineNet.size(); ++i) {
                // Lines of other classes weigh 0 but keep their place, so that `shares` has the
                // same indexes as the cart lines.
                weights.append(classes.at(i) == c ? lineNet.at(i) : 0);
                classNet += weights.last();
            }
            if (classNet == 0)
                continue;
            // The VAT is rounded once for the whole class and then shared out. Three lines of 0.33
            // at 16 percent owe 0.16 on 0.99, while rounding each line would give 0.05 three
            // times, 0.15 in all.
            const QList<qint64> shares =
                amounts::allocate(cents(fromCents(classNet) * (vat::rate(c, settings) / 100.0)), weights);
            for (qsizetype i = 0; i < lineNet.size(); ++i)
                if (classes.at(i) == c)
                    lineTax[i] = lineVat[i] = shares.at(i);
        }
    }
    qint64 added = 0, vatTotal = 0;
    for (qsizetype i = 0; i < gross.size(); ++i) {
        t.lines.append(LineAmounts{fromCents(gross.at(i)), fromCents(lineOff.at(i)), fromCents(lineTax.at(i)),
                                   fromCents(lineNet.at(i) + lineTax.at(i)), classes.at(i), rates.at(i),
                                   fromCents(lineVat.at(i))});
        added += lineTax.at(i);
        vatTotal += lineVat.at(i);
    }
    t.subtotal = fromCents(subtotal);
    t.discount = fromCents(off);
    t.net = fromCents(net);
    t.tax = fromCents(vatTotal);
    // With inclusive prices or tax off `added` is 0 and the total is the net; otherwise it is the
    // net plus the VAT of all classes.
    t.total = fromCents(net + added);
    return t;
}

QList<VatLine> Totals::byClass() const
{
    using amounts::cents;
    using amounts::fromCents;
    QList<VatLine> out;
    for (const QString& c : vat::classes()) {
        qint64 paid = 0, inside = 0;
        double rate = 0;
        bool any = false;
        for (const LineAmounts& l : lines)
            if (l.taxClass == c) {
                any = true;
                // The amount paid contains the VAT in both modes, so taking the VAT out gives the
                // taxable part: 116.00 paid with 16.00 inside leaves 100.00. Adding up in cents
                // avoids drift from summing decimals.
                paid += cents(l.total);
                inside += cents(l.vat);
                // Lines of one class share one rate, so it does not matter which of them sets it.
                rate = l.rate;
            }
        if (any)
            out.append(VatLine{c, rate, fromCents(paid - inside), fromCents(inside)});
    }
    return out;
}

Cart::AddResult Cart::add(const Product& listed, bool allowNegativeStock)
{
    const bool limited = listed.track_inventory && !allowNegativeStock;
    if (limited && listed.quantity_on_hand == 0)
        return AddResult::OutOfStock;
    for (CartLine& l : m_lines) {
        if (l.product.id != listed.id)
            continue;
        // The check uses the stock of the product passed in now, not the copy kept in the line.
        // With 3 listed, a line of 2 may grow to 3 and a line of 3 is refused.
        if (limited && l.quantity >= listed.quantity_on_hand)
            return AddResult::NotEnoughStock;
        ++l.quantity;
        return AddResult::Added;
    }
    m_lines.append(CartLine{listed, 1});
    return AddResult::Added;
}

void Cart::increase(int index)
{
    if (index >= 0 && index < m_lines.size())
        ++m_lines[index].quantity;
}

void Cart::decrease(int index)
{
    // A line of 1 stays at 1; taking it out of the cart is left to remove.
    if (index >= 0 && index < m_lines.size() && m_lines[index].quantity > 1)
        --m_lines[index].quantity;
}

void Cart::remove(int index)
{
    if (index >= 0 && index < m_lines.size())
        m_lines.removeAt(index);
}

qint64 Cart::units() const
{
    qint64 n = 0;
    for (const CartLine& l : m_lines)
        n += l.quantity;
    return n;
}

qint64 Cart::quantityOf(qint64 productId) const
{
    for (const CartLine& l : m_lines)
        if (l.product.id == productId)
            return l.quantity;
    return 0;
}

QByteArray cartToJson(const QList<CartLine>& lines)
{
    QJsonArray array;
    for (const CartLine& l : lines) {
        const Product& p = l.product;
        QJsonObject o{{QStringLiteral("id"), p.id},
                      {QStringLiteral("sku"), p.sku},
                      {QStringLiteral("name"), p.name},
                      {QStringLiteral("description"), p.description},
                      {QStringLiteral("category_id"), p.category_id ? QJsonValue(*p.category_id) : QJsonValue()},
                      {QStringLiteral("barcode"), p.barcode},
                      {QStringLiteral("cost_price"), p.cost_price},
                      {QStringLiteral("selling_price"), p.selling_price},
                      {QStringLiteral("min_stock_level"), p.min_stock_level},
                      {QStringLiteral("reorder_point"), p.reorder_point},
                      {QStringLiteral("unit"), p.unit},
                      {QStringLiteral("is_active"), p.is_active ? 1 : 0},
                      {QStringLiteral("is_favorite"), p.is_favorite ? 1 : 0},
                      {QStringLiteral("track_inventory"), p.track_inventory ? 1 : 0},
                      {QStringLiteral("created_at"), p.created_at},
                      {QStringLiteral("updated_at"), p.updated_at},
                      {QStringLiteral("quantity_on_hand"), p.quantity_on_hand},
                      {QStringLiteral("category_name"), p.category_name},
                      {QStringLiteral("category_icon"), p.category_icon},
                      {QStringLiteral("category_color"), p.category_color},
                      {QStringLiteral("quantity"), l.quantity}};
        if (p.category_id)
            o.insert(QStringLiteral("category"), QJsonObject{{QStringLiteral("id"), *p.category_id},
                                                             {QStringLiteral("name"), p.category_name},
                                                             {QStringLiteral("icon"), p.category_icon},
                                                             {QStringLiteral("color"), p.category_color},
                                                             {QStringLiteral("is_active"), 1}});
        array.append(o);
    }
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

std::optional<QList<CartLine>> cartFromJson(const QString& text)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray())
        return std::nullopt;
    QList<CartLine> lines;
    // Reads the flat category fields, not the nested object. Missing fields fall back to defaults,
    // such as "pcs" for the unit and tracked stock, and Product fields not read here keep their
    // initial values.
    for (const QJsonValue& v : doc.array()) {
        const QJsonObject o = v.toObject();
        Product p;
        p.id = o.value(u"id").toInteger();
        p.sku = o.value(u"sku").toString();
        p.name = o.value(u"name").toString();
        p.description = o.value(u"description").toString();
        if (o.value(u"category_id").isDouble())
            p.category_id = o.value(u"category_id").toInteger();
        p.barcode = o.value(u"barcode").toString();
        p.cost_price = o.value(u"cost_price").toDouble();
        p.selling_price = o.value(u"selling_price").toDouble();
        p.unit = o.value(u"unit").toString(QStringLiteral("pcs"));
        p.is_favorite = o.value(u"is_favorite").toInt() != 0;
        p.track_inventory = o.value(u"track_inventory").toInt(1) != 0;
        p.quantity_on_hand = o.value(u"quantity_on_hand").toInteger();
        p.category_name = o.value(u"category_name").toString();
        p.category_icon = o.value(u"category_icon").toString();
        p.category_color = o.value(u"category_color").toString();
        // A missing, zero or negative quantity becomes 1, so a restored cart keeps the rule that a
        // line has at least one unit.
        lines.append(CartLine{p, qMax<qint64>(1, o.value(u"quantity").toInteger(1))});
    }
    return lines;
}

QString paymentMethodWord(const QString& type)
{
    if (type == QLatin1String("cash"))
        return QStringLiteral("Cash");
    if (type == QLatin1String("card"))
        return QStringLiteral("Card");
    // Two stored types share one name, so both read the same on receipts and screens.
    if (type == QLatin1String("mobile_money") || type == QLatin1String("mpesa"))
        return QStringLiteral("M-Pesa");
    if (type == QLatin1String("bank_transfer"))
        return QStringLiteral("Bank transfer");
    // Other types are made readable from their own text: "gift_card" becomes "Gift card".
    QString word = type;
    word.replace(u'_', u' ');
    return word.isEmpty() ? word : word.left(1).toUpper() + word.mid(1);
}

QString mpesaTillText(const Settings& settings)
{
    const QString number = settings::mpesaTillNumber.text(settings).trimmed();
    if (number.isEmpty())
        return {};
    // Any kind other than "paybill" is worded as a till.
    const bool paybill = settings::mpesaTillKind.text(settings) == QLatin1String("paybill");
    return (paybill ? QStringLiteral("Paybill No. ") : QStringLiteral("Till No. ")) + number;
}

QString mpesaCodeText(const QString& typed)
{
    QString code;
    // Blanks inside the code go too, not just those at the ends: " ab1 2cd " becomes "AB12CD".
    for (const QChar c : typed)
        if (!c.isSpace())
            code += c.toUpper();
    return code;
}

bool isMpesaCode(const QString& code)
{
    if (code.size() != 10)
        return false;
    // Lower case and letters outside A to Z are refused, so typed text has to pass through
    // mpesaCodeText first.
    return std::all_of(code.cbegin(), code.cend(),
                       [](QChar c) { return (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9'); });
}

} // namespace kovira
