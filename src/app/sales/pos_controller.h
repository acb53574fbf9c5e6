#pragma once

#include "app/sales/cart.h"
#include "app/sales/parked_sales.h"
#include "app/sales/sale_service.h"

#include <QObject>

#include <functional>

namespace kovira {

class ParkedSales;

// The sale on the till, without widgets: the cart and its selected line, the customer, the
// discount, stock rules on adding, scanned codes, parking and resuming, and charging through
// completeSale. Screens show what it says (notice) and what it holds.
class PosController : public QObject
{
    Q_OBJECT
public:
    struct Session
    {
        qint64 userId = 0;
        qint64 shiftId = 0;
        bool canDiscount = false;
    };

    PosController(SaleService& sales,
                  ParkedSales& parked,
                  std::function<Settings()> readSettings,
                  QObject* parent = nullptr);

    void setSession(const Session& session) { m_session = session; }
    // The settings the totals and stock rules use until the next call.
    void setSettings(const Settings& settings);
    const Settings& settings() const { return m_settings; }

    const Cart& cart() const { return m_cart; }
    int selectedLine() const { return m_selected; }
    qint64 customerId() const { return m_customerId; }
    void setCustomer(qint64 id, const QString& name);

    // Adds one unit of the product as listed now; false (and a notice) when stock refuses it.
    bool add(const Product& listed);
    // A scanned code: barcode first, then SKU, any case, among the listed products.
    // False when nothing matches ("No product found for: …"); true when a product matched,
    // even if its stock refused the unit.
    bool scan(const QString& code, const QList<Product>& listing);
    // Enter in the search box: an exact barcode or SKU, else the only listed product.
    bool enter(const QString& text, const QList<Product>& listing);

    void increase(int line);
    void decrease(int line);
    void remove(int line);
    void select(int line);
    void selectPrevious();
    void selectNext();
    void clear();

    // The discount as typed; counted only for users who may apply one.
    void setDiscountText(const QString& text);
    Totals totals() const;
    bool discountTooLarge() const;
    // Why the discount cannot be charged (not a number, negative, above the subtotal), or empty.
    QString discountProblem() const;
    bool canCharge() const;
    // What is being sold, as one text: the same lines, quantities, prices and discount give the
    // same text. An M-Pesa prompt is kept against it.
    QString cartSignature() const;

    // Completes the sale with these payments on a worker, the cart held still meanwhile; then
    // saleCompleted, or "Sale failed: …" and chargeFailed. False when it did not start (empty
    // cart, a discount that cannot be charged, a sale already being completed).
    // `customerTaxPin` goes on a business customer's invoice.
    bool charge(const QList<PaymentEntry>& payments, const QString& customerTaxPin = {});
    bool charging() const { return m_charging; }
    // Puts the cart aside; answers the park number, or nothing.
    std::optional<QString> park();
    // Loads a parked cart (an unreadable one loads empty) and drops it from the parked list.
    // False (with the reason) when the parked cart could not be taken off the list.
    bool resume(const ParkedCart& parked);
    bool discard(const ParkedCart& parked);

signals:
    void cartChanged();
    void selectionChanged();
    // A line for the cashier: kind is "success", "error", "warning" or "default".
    void notice(const QString& text, const QString& kind);
    void saleCompleted(const kovira::SaleRecord& sale, const kovira::Settings& settings);
    void chargeFailed();
    void chargingChanged(bool charging);
    void parkedChanged();

private:
    bool allowNegativeStock() const;

    SaleService& m_sales;
    ParkedSales& m_parked;
    std::function<Settings()> m_readSettings;
    Session m_session;
    Settings m_settings;
    Cart m_cart;
    int m_selected = -1;
    qint64 m_customerId = 1;
    QString m_customerName = QStringLiteral("Walk-in");
    double m_discount = 0;
    bool m_charging = false;
    QString m_discountProblem;
};

} // namespace kovira
