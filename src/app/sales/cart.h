#pragma once

#include "app/catalog/catalog_types.h"
#include "app/common/setting_values.h"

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
// by line value) and of the tax; total = gross − discount + tax, what the customer pays for it.
struct LineAmounts
{
    double gross = 0;
    double discount = 0;
    double tax = 0;
    double total = 0;
};

struct Totals
{
    double subtotal = 0;
    double discount = 0;
    double net = 0;
    double tax = 0;
    double total = 0;
    bool taxEnabled = false;
    double taxRate = 0;       // percent
    QList<LineAmounts> lines; // in cart order; their totals add up to `total` to the cent
};

// Subtotal, flat discount, exclusive tax, each rounded to the cent where it is computed (every
// line's price × quantity, the discount, the tax on what is left), and shared out over the lines.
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
