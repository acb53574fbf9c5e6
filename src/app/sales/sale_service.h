#pragma once

#include "app/data/connection.h"
#include "app/sales/cart.h"

namespace kovira {

class Access;
class AuditService;
class ShiftService;

struct SaleItem
{
    qint64 product_id = 0;
    QString name;
    qint64 quantity = 0;
    double unit_price = 0;
    double cost_price = 0;
    double discount_amount = 0;   // the line's share of the sale's discount
    double tax_amount = 0;        // the tax added on top of its price (0 when prices include VAT)
    qint64 line_id = 0;           // the sale_items row (0 until stored)
    qint64 quantity_returned = 0; // from getSales: brought back so far
    QString tax_class = {};       // A–E; empty for a line sold before classes
    double vat_amount = 0;        // the VAT in the line, however it was charged
};

// A way to pay, in the till's order.
struct PaymentMethod
{
    qint64 id = 0;
    QString name;
    QString type; // cash, card, mobile_money, bank_transfer, ...
    QString account_number;
    bool is_active = true;
    int sort_order = 0;
};

// The sales row as stored: amounts as written (SaleRecord's total() and change() round them).
struct SaleHeader
{
    qint64 id = 0;
    QString sale_number;
    std::optional<qint64> customer_id;
    std::optional<qint64> shift_id;
    QString sale_date;
    QString status; // completed, refunded, voided
    double subtotal = 0;
    double discount_amount = 0;
    double tax_amount = 0;
    double total_amount = 0;
    QString payment_status;
    double amount_paid = 0;
    double change_given = 0;
    QString notes;
    std::optional<qint64> served_by;
    QString created_at; // as stored (UTC)
    QString updated_at;
    bool prices_include_tax = false; // the VAT was inside the prices, not added on top
    QString customer_tax_pin = {};   // a business customer's, for its receipt

    static SaleHeader fromRow(const SqlRow& row);
};

// A stored sale with its lines and payments, as receipts and the history read it.
struct SaleRecord
{
    SaleHeader sale;
    QList<SaleItem> items;
    QList<PaymentEntry> payments;
    QString customer_name;  // "Walk-in" for customer 1 from completeSale
    QString served_by_name; // from getSales
    double refunded = 0;    // from getSales: given back on it so far

    qint64 id() const { return sale.id; }
    QString number() const { return sale.sale_number; }
    double total() const;
    double change() const;
    QString status() const { return sale.status; }
    // What the sale's badge says: "completed", "part_refunded" (some units came back, others may
    // still), "refunded" (all came back) or "voided". Read from the lines, so a sale an older
    // version marked refunded after a partial return reads as part refunded.
    QString state() const;
    // Whether units are left that may still be returned.
    bool canRefund() const
    {
        return state() == QLatin1String("completed") || state() == QLatin1String("part_refunded");
    }
    // A void undoes a whole untouched sale only.
    bool canVoid() const { return state() == QLatin1String("completed"); }
    // Whether its receipt speaks of VAT: some was charged, or prices included it.
    bool chargedVat() const { return sale.tax_amount > 0 || sale.prices_include_tax; }
    // Its VAT by class from its lines as stored (a line sold before classes counts as B).
    QList<VatLine> vatByClass() const;
};

// Turns a paid cart into stored records: the sale, its items and payments, stock, the shift's
// totals and drawer, the customer's statistics — all in one transaction, so a failure leaves
// nothing behind; its audit entry commits with it.
class SaleService
{
public:
    SaleService(ConnectionAccessor& connection, ShiftService& shifts, AuditService& audit, Access& access);

    SaleRecord completeSale(const QList<CartLine>& items,
                            qint64 customerId,
                            const QList<PaymentEntry>& payments,
                            const Settings& settings,
                            qint64 shiftId,
                            qint64 userId,
                            double discount = 0,
                            const QString& customerTaxPin = {});
    QList<SaleRecord> getSales(int limit = 50, std::optional<qint64> shiftId = std::nullopt);
    // Any sale, however old: by its invoice number (any case, or its digits alone) or by the
    // start of its customer's name; newest first. Indexed lookups only.
    QList<SaleRecord> findSales(const QString& text, int limit = 200);
    // Active payment methods by sort_order, then name.
    QList<PaymentMethod> getPaymentMethods();

    static QString saleNumber(qint64 existingSales);

private:
    // The sales the header query selects, with their lines, returns and payments.
    QList<SaleRecord> readSales(const QString& sql, const QVariantList& values);

    ConnectionAccessor& m_connection;
    ShiftService& m_shifts;
    AuditService& m_audit;
    Access& m_access;
};

} // namespace kovira
