#pragma once

#include "app/catalog/catalog_types.h"
#include "app/common/setting_values.h"
#include "app/common/vat.h"

#include <QJsonObject>

namespace kovira {

// A cart line: the product as listed when it was first added, and how many.
struct CartLine
{
    Product product;
    qint64 quantity = 1;
};

// What a customer handed over for a sale; for cash the amount tendered, change included.
struct PaymentEntry
{
    QString type;
    double amount = 0;
    QString reference = {}; // empty: none
};

// How receipts and screens name a payment type: "Cash", "M-Pesa", "Bank transfer", …
QString paymentMethodWord(const QString& type);

// Lipa na M-Pesa (till or paybill): the cashier types the transaction code from the
// customer's confirmation message. Blanks dropped, upper-cased as typed.
QString mpesaCodeText(const QString& typed);
// Ten letters and digits, as M-Pesa writes its transaction codes.
bool isMpesaCode(const QString& code);
// "Till No. 123456" or "Paybill No. 400200" from the settings; empty when no number is set.
QString mpesaTillText(const Settings& settings);

// What one cart line comes to: its price × quantity, its share of the sale's discount (pro rata
// by line value) and the tax added on top; total = gross − discount + tax, what the customer
// pays for it. `vat` is the VAT in the line however it was charged: the tax added on top, or
// the share inside a price that includes VAT.
struct LineAmounts
{
    double gross = 0;
    double discount = 0;
    double tax = 0;
    double total = 0;
    QString taxClass = QString::fromLatin1(vat::kStandard);
    double rate = 0; // percent; 0 when tax is off
    double vat = 0;
};

// One tax class of a sale, as receipts sum it up: what was taxed (VAT left out) and the VAT.
struct VatLine
{
    QString taxClass;
    double rate = 0;
    double taxable = 0;
    double vat = 0;
};

struct Totals
{
    double subtotal = 0;
    double discount = 0;
    double net = 0;
    double tax = 0; // the VAT of the sale: added on top, or inside the prices
    double total = 0;
    bool taxEnabled = false;
    bool inclusive = false;   // prices include VAT: total = subtotal − discount
    double taxRate = 0;       // percent, the standard rate
    QList<LineAmounts> lines; // in cart order; their totals add up to `total` to the cent

    // By class in class order, classes with lines only.
    QList<VatLine> byClass() const;
};

// Subtotal, flat discount and VAT, each rounded to the cent where it is computed, the discount
// shared out over the lines pro rata. Prices that include VAT: each line's VAT is its class's
// share of the line after discount, price × rate / (100 + rate), rounded per line; the total is
// what the shelf prices say less the discount. VAT added on top: each class's VAT is its rate of
// what its lines come to after discount, shared out over those lines.
Totals computeTotals(const QList<CartLine>& lines, double discount, const Settings& settings);
// A setting or field read as a decimal number; what does not parse counts as 0.
double readNumber(const QString& text);

// The cart of the POS screen: one line per product, in order of first addition.
class Cart
{
public:
    enum class AddResult
    {
        Added,
        OutOfStock,
        NotEnoughStock
    };

    // Stock rules: a tracked product listed with exactly 0 is out of stock; another unit of a
    // line needs the product's listed stock to exceed the line's quantity. Negative stock allowed
    // lifts both.
    AddResult add(const Product& listed, bool allowNegativeStock);
    void increase(int index);
    void decrease(int index); // never below 1
    void remove(int index);
    void clear() { m_lines.clear(); }
    void replace(QList<CartLine> lines) { m_lines = std::move(lines); }

    const QList<CartLine>& lines() const { return m_lines; }
    bool isEmpty() const { return m_lines.isEmpty(); }
    qint64 units() const;
    qint64 quantityOf(qint64 productId) const;

private:
    QList<CartLine> m_lines;
};

// The stored form of a parked cart: an array of the lines, each the product's fields plus
// "quantity" and the nested "category".
QByteArray cartToJson(const QList<CartLine>& lines);
// Nothing when the text is not a JSON array.
std::optional<QList<CartLine>> cartFromJson(const QString& text);

} // namespace kovira
