/*
 * Holds the sale being built on the till and turns the cashier's actions into cart changes,
 * signals and calls to the sale and parked-cart services. Changes to the cart end in cartChanged,
 * and totals are computed afresh from the lines, the discount and the settings whenever they are
 * asked for. While a charge runs, m_charging refuses changes to cart, customer and discount; the
 * worker sells a copy, and its answer empties the cart or leaves it as it was. The session and
 * settings have to be set before totals and permissions mean anything.
 */
#include "app/sales/pos_controller.h"
#include "app/common/setting_keys.h"

#include "app/common/amounts.h"
#include "app/common/async.h"
#include "app/sales/parked_sales.h"
#include "host/error.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace kovira {

PosController::PosController(SaleService& sales,
                             ParkedSales& parked,
                             std::function<Settings()> readSettings,
                             QObject* parent)
    : QObject(parent), m_sales(sales), m_parked(parked), m_readSettings(std::move(readSettings))
{
    // Until the settings are read.
    m_settings = settings::facadeDefaults();
}

void PosController::setSettings(const Settings& settings)
{
    m_settings = settings;
    emit cartChanged(); // the tax may have changed
}

void PosController::setCustomer(qint64 id, const QString& name)
{
    // The running charge has already copied the customer, so a change now would not reach that
    // sale.
    if (m_charging)
        return;
    m_customerId = id;
    m_customerName = name;
}

bool PosController::allowNegativeStock() const
{
    return settings::allowNegativeStock.in(m_settings);
}

bool PosController::add(const Product& listed)
{
    if (m_charging) {
        emit notice(QStringLiteral("Finishing the sale — add it again in a moment"), QStringLiteral("warning"));
        return false;
    }
    switch (m_cart.add(listed, allowNegativeStock())) {
    case Cart::AddResult::OutOfStock:
        emit notice(QStringLiteral("%1 is out of stock").arg(listed.name), QStringLiteral("error"));
        return false;
    case Cart::AddResult::NotEnoughStock:
        emit notice(QStringLiteral("Not enough stock"), QStringLiteral("warning"));
        return false;
    case Cart::AddResult::Added:
        break;
    }
    // A successful add drops the selection, so no line stays marked from before the cart changed.
    m_selected = -1;
    emit cartChanged();
    return true;
}

bool PosController::scan(const QString& code, const QList<Product>& listing)
{
    // Two passes over the whole listing, so a barcode match wins even when an earlier product has
    // the same code as its SKU. Empty keys are skipped: a product without a barcode must not
    // answer to an empty code.
    for (int pass = 0; pass < 2; ++pass) {
        for (const Product& p : listing) {
            const QString& key = pass == 0 ? p.barcode : p.sku;
            if (!key.isEmpty() && key.compare(code, Qt::CaseInsensitive) == 0) {
                // A refused add has said why; it must not also say "Added".
                if (add(p))
                    emit notice(QStringLiteral("Added: ") + p.name, QStringLiteral("success"));
                // The first match ends the search whether or not the unit was added; going on
                // could add a different product with the same code.
                return true;
            }
        }
    }
    emit notice(QStringLiteral("No product found for: ") + code, QStringLiteral("warning"));
    return false;
}

bool PosController::enter(const QString& typed, const QList<Product>& listing)
{
    const QString text = typed.trimmed();
    if (text.isEmpty())
        return false;
    // Here too barcodes are tried across the whole listing before SKUs. The comma form returns
    // true even when add refuses, because the code was recognised and add has already given its
    // notice.
    for (const Product& p : listing)
        if (!p.barcode.isEmpty() && p.barcode.compare(text, Qt::CaseInsensitive) == 0)
            return add(p), true;
    // No check for an empty SKU is needed: the typed text is known not to be empty, so the two
    // cannot match.
    for (const Product& p : listing)
        if (p.sku.compare(text, Qt::CaseInsensitive) == 0)
            return add(p), true;
    // With no exact match, a search narrowed to one product takes that product; with several
    // listed, nothing is guessed and the answer is false.
    if (listing.size() == 1)
        return add(listing.first()), true;
    return false;
}

void PosController::increase(int line)
{
    // A successful charge ends in clear(), so a change let through here would be wiped without
    // having been sold. The other cart edits carry the same guard.
    if (m_charging)
        return;
    m_cart.increase(line);
    emit cartChanged();
}

void PosController::decrease(int line)
{
    if (m_charging)
        return;
    m_cart.decrease(line);
    emit cartChanged();
}

void PosController::remove(int line)
{
    if (m_charging)
        return;
    m_cart.remove(line);
    // Removing a line shifts those after it, so a kept index could point at another product.
    m_selected = -1;
    emit cartChanged();
}

void PosController::select(int line)
{
    // The index is taken as given, with -1 for no selection. Selecting is allowed during a charge
    // because it changes nothing that is sold.
    m_selected = line;
    emit selectionChanged();
}

void PosController::selectPrevious()
{
    if (!m_cart.isEmpty())
        select(m_selected < 0 ? 0 : qMax(0, m_selected - 1));
}

void PosController::selectNext()
{
    if (!m_cart.isEmpty())
        select(m_selected < 0 ? 0 : qMin(int(m_cart.lines().size()) - 1, m_selected + 1));
}

void PosController::clear()
{
    if (m_charging)
        return;
    m_cart.clear();
    m_selected = -1;
    emit cartChanged();
}

void PosController::setDiscountText(const QString& text)
{
    if (m_charging)
        return;
    // Text that cannot be read counts as a discount of 0 in the totals, and the kept error blocks
    // the charge through discountProblem, so a mistyped discount is not silently sold as none.
    const amounts::Reading reading = amounts::read(text, amounts::Rule{false, 0});
    m_discountProblem = reading.error;
    m_discount = reading.value.value_or(0);
    emit cartChanged();
}

QString PosController::discountProblem() const
{
    // A user who may not discount is charged without one, so leftover or bad text in the field
    // must not block their sale.
    if (!m_session.canDiscount)
        return {};
    if (!m_discountProblem.isEmpty())
        return m_discountProblem;
    return discountTooLarge() ? QStringLiteral("Discount cannot be more than the subtotal") : QString();
}

Totals PosController::totals() const
{
    return computeTotals(m_cart.lines(), m_session.canDiscount ? m_discount : 0.0, m_settings);
}

bool PosController::discountTooLarge() const
{
    const Totals t = totals();
    // An empty cart has a subtotal of 0, so a discount typed before the first item would otherwise
    // be reported as too large.
    return t.discount > t.subtotal && !m_cart.isEmpty();
}

bool PosController::canCharge() const
{
    return !m_cart.isEmpty() && discountProblem().isEmpty();
}

bool PosController::charge(const QList<PaymentEntry>& payments, const QString& customerTaxPin)
{
    if (m_charging || !canCharge())
        return false;
    // Set before the worker starts, so a second press finds the charge already running and returns
    // false.
    m_charging = true;
    emit chargingChanged(true);
    // The sale is written on a worker: a long write (a large file, a backup holding the disk)
    // never freezes the window. The cart holds still until the answer comes.
    SaleService* sales = &m_sales;
    // The worker gets copies of the cart, customer and session, so it reads no member of this
    // object. The sale service goes over as a pointer and must outlive the work.
    const std::function<Settings()> readSettings = m_readSettings;
    const QList<CartLine> lines = m_cart.lines();
    const qint64 customer = m_customerId;
    const Session session = m_session;
    // Taken from totals() rather than from the typed value, so it is 0 for a user who may not
    // discount.
    const double discount = totals().discount;
    runAsync(
        this,
        [sales, readSettings, lines, customer, payments, session, discount, customerTaxPin] {
            // Settings are read again for the sale itself, on the worker, so readSettings must be
            // callable there. They travel back with the sale so saleCompleted passes on the ones
            // it was made with.
            const Settings settings = readSettings();
            return std::pair(sales->completeSale(lines, customer, payments, settings, session.shiftId, session.userId,
                                                 discount, customerTaxPin),
                             settings);
        },
        [this](const Outcome<std::pair<SaleRecord, Settings>>& outcome) {
            // Must be reset before clear() below, which does nothing while a charge is running.
            m_charging = false;
            emit chargingChanged(false);
            if (!outcome.ok()) {
                // Nothing was written: the cart stays as it is.
                emit notice(QStringLiteral("Sale failed: ") + outcome.error, QStringLiteral("error"));
                emit chargeFailed();
                return;
            }
            const auto& [sale, settings] = *outcome.value;
            clear();
            emit notice(QStringLiteral("Sale %1 completed!").arg(sale.number()), QStringLiteral("success"));
            emit saleCompleted(sale, settings);
        });
    return true;
}

std::optional<QString> PosController::park()
{
    if (m_charging)
        return std::nullopt;
    if (m_cart.isEmpty()) {
        emit notice(QStringLiteral("Cart is empty"), QStringLiteral("warning"));
        return std::nullopt;
    }
    // Parking comes before clearing: if the write fails, the cart is still on the till.
    QString number;
    try {
        number = m_parked.parkSale(m_cart.lines(), m_customerId, m_customerName, totals().subtotal, m_session.userId);
    } catch (const Error& e) {
        emit notice(QStringLiteral("Could not park the sale: ") + e.message(), QStringLiteral("error"));
        return std::nullopt;
    }
    clear();
    emit parkedChanged();
    emit notice(QStringLiteral("Sale parked as ") + number, QStringLiteral("success"));
    return number;
}

bool PosController::resume(const ParkedCart& parked)
{
    if (m_charging)
        return false;
    // Taken off the list first: a cart that cannot be taken off is not loaded twice.
    try {
        m_parked.deleteParkedSale(m_session.userId, parked.id);
    } catch (const Error& e) {
        emit notice(QStringLiteral("Could not resume %1: %2").arg(parked.park_number, e.message()),
                    QStringLiteral("error"));
        return false;
    }
    // The parked lines take the place of what is on the till. A parked cart without a customer
    // leaves the current one set.
    m_cart.replace(cartFromJson(parked.items_json).value_or(QList<CartLine>{}));
    if (parked.customer_id)
        m_customerId = *parked.customer_id;
    m_selected = -1;
    emit cartChanged();
    emit parkedChanged();
    emit notice(QStringLiteral("Resumed ") + parked.park_number, QStringLiteral("success"));
    return true;
}

// Ends in the same delete as resume, but loads nothing, so the cart on the till is untouched.
bool PosController::discard(const ParkedCart& parked)
{
    if (m_charging)
        return false;
    try {
        m_parked.deleteParkedSale(m_session.userId, parked.id);
    } catch (const Error& e) {
        emit notice(QStringLiteral("Could not discard %1: %2").arg(parked.park_number, e.message()),
                    QStringLiteral("error"));
        return false;
    }
    emit parkedChanged();
    emit notice(QStringLiteral("Discarded ") + parked.park_number, QStringLiteral("default"));
    return true;
}

QString PosController::cartSignature() const
{
    // Line order counts, and the discount is the one applied rather than the text typed. Two units
    // of product 5 at 100 without discount give {"discount":0,"lines":[[5,2,100]]}. Prompts are
    // looked up by this exact text, so a change of format would stop stored ones from matching
    // their cart.
    QJsonArray lines;
    for (const CartLine& l : m_cart.lines())
        lines.append(QJsonArray{l.product.id, l.quantity, l.product.selling_price});
    return QString::fromUtf8(
        QJsonDocument(QJsonObject{{QStringLiteral("lines"), lines}, {QStringLiteral("discount"), totals().discount}})
            .toJson(QJsonDocument::Compact));
}

} // namespace kovira
