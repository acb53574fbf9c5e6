/*
 * Runs the till screen: it turns searches, scans, clicks and keys into calls on the PosController,
 * and shows what the controller answers. A product reaches the cart by click, Enter or scan, the
 * payment dialog collects the entries, charge() is called with them, and saleCompleted comes back
 * to afterSale, which shows the result, prints and refreshes stock and shift. The till is built
 * the first time a shift is found open, so its widget pointers are null before that. M-Pesa
 * payments are tied to a cart by its signature, which decides whether a payment completes the cart
 * on the till or waits under Pending M-Pesa. After most actions focusSearch brings the cursor back
 * for the next product, unless one of the till's dialogs is up.
 */
#include "app/ui/sales/pos_screen.h"
#include "app/common/setting_keys.h"

#include "app/ui/sales/pending_mpesa_dialog.h"
#include "host/diag.h"

#include "app/catalog/catalog_store.h"
#include "app/catalog/scanner_detector.h"
#include "app/common/async.h"
#include "app/printing/print_service.h"
#include "app/sales/pos_controller.h"
#include "app/services/app_services.h"
#include "app/settings/settings_service.h"
#include "app/ui/sales/cart_panel.h"
#include "app/ui/sales/completed_sale_dialog.h"
#include "app/ui/sales/parked_sales_dialog.h"
#include "app/ui/sales/payment_dialog.h"
#include "app/ui/sales/pos_keys.h"
#include "app/ui/sales/product_picker.h"
#include "app/ui/sales/shortcut_help_dialog.h"
#include "app/ui/widgets/dialogs.h"
#include "app/ui/widgets/scan_listener.h"
#include "app/ui/widgets/screen_context.h"
#include "app/ui/widgets/shift_context.h"
#include "app/ui/widgets/widgets.h"
#include "host/error.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace kovira {

namespace {

// A dialog that was closed may wait a moment for its deletion: it no longer counts as open.
template <class T> bool isOpen(const QPointer<T>& dialog)
{
    // The pointer is null once the dialog is deleted, and isVisible() is also false while the
    // window around it is hidden, so "open" here means really on screen.
    return dialog && dialog->isVisible();
}

} // namespace

PosScreen::PosScreen(ScreenContext& context, ShiftContext& shifts, QWidget* parent)
    : QWidget(parent), m_context(context), m_shifts(shifts), m_money(context.moneyFormatter())
{
    setObjectName(QStringLiteral("screen_pos"));
    DataFacade* db = &context.db();
    // The controller gets a function rather than a copy of the settings, so it can read them again
    // whenever it calls it. The facade is captured by pointer and must outlive this screen, which
    // owns the controller.
    m_controller = new PosController(
        context.selling().sales, context.selling().parked, [db] { return db->getSettings(); }, this);
    connect(m_controller, &PosController::notice, &m_context, &ScreenContext::toast);
    connect(m_controller, &PosController::saleCompleted, this, &PosScreen::afterSale);
    // The cash remainder belongs to one charge. Left in place after a failure, it would be
    // announced with the next sale that succeeds, which may have no cash part at all.
    connect(m_controller, &PosController::chargeFailed, this, [this] { m_cashToCollect.reset(); });
    connect(m_controller, &PosController::parkedChanged, this, &PosScreen::reloadParked);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_pages = new QStackedWidget(this);
    layout->addWidget(m_pages);

    m_notice = new QWidget;
    m_notice->setObjectName(QStringLiteral("noShiftNotice"));
    auto* nl = new QVBoxLayout(m_notice);
    nl->addStretch();
    for (const auto& [text, name] :
         {std::pair{"No Open Shift", "pageTitle"}, {"A shift must be open before you can make sales.", "pageText"}}) {
        auto* l = ui::label(QString::fromUtf8(text), QString::fromLatin1(name), m_notice);
        l->setAlignment(Qt::AlignCenter);
        nl->addWidget(l);
    }
    auto* go = ui::button(QStringLiteral("Go to Shifts"), QStringLiteral("goToShifts"), m_notice);
    go->setProperty("primary", true);
    connect(go, &QPushButton::clicked, &m_context,
            [this] { emit m_context.navigateRequested(QStringLiteral("/shifts")); });
    nl->addWidget(go, 0, Qt::AlignHCenter);
    nl->addStretch();
    m_pages->addWidget(m_notice);

    m_scanner = new ScannerDetector(this);
    connect(m_scanner, &ScannerDetector::scanned, this, &PosScreen::handleScan);
    // Printing runs beside the till; the sale stands whatever the printer does.
    printAfterSale = [this](const SaleRecord& sale, const Settings& settings) {
        // The work function captures copies of the sale and settings and a pointer to the print
        // service, but not the screen. Widgets and toasts are touched only in the second function,
        // which receives the outcome. An empty path in a good outcome means there is no saved file
        // to announce.
        PrintService* printing = &m_context.printing();
        runAsync(
            this,
            [printing, sale, settings] {
                return printing->printReceipt(sale, settings, PrintService::forSale(settings));
            },
            [this](const Outcome<QString>& outcome) {
                if (!outcome.ok())
                    m_context.toast(QStringLiteral("Print failed: ") + outcome.error, QStringLiteral("warning"));
                else if (!outcome.value->isEmpty())
                    m_context.toastFile(QStringLiteral("Receipt saved to "), *outcome.value);
            });
    };
    // The same method serves the first display and every later shift change, so opening or closing
    // a shift elsewhere swaps the page here without a restart.
    connect(&m_shifts, &ShiftContext::changed, this, &PosScreen::showTillOrNotice);
    showTillOrNotice();
}

PaymentDialog* PosScreen::paymentDialog() const
{
    return m_payment;
}

const Cart& PosScreen::cart() const
{
    return m_controller->cart();
}

int PosScreen::selectedLine() const
{
    return m_controller->selectedLine();
}

Totals PosScreen::totals() const
{
    return m_controller->totals();
}

const QList<Product>& PosScreen::listing() const
{
    // The result is a reference, so the empty list must outlive the call; a static one lets
    // callers ask before the picker exists.
    static const QList<Product> none;
    return m_picker ? m_picker->listing() : none;
}

bool PosScreen::isLoading() const
{
    return m_picker && m_picker->isLoading();
}

bool PosScreen::isTillShowing() const
{
    // A stacked widget hides the pages that are not current. When the shift closes, the till still
    // exists but is not visible, and this turns false; PosKeys and handleScan rely on that to
    // ignore input.
    return m_till && m_till->isVisible();
}

bool PosScreen::isPaying() const
{
    return isOpen(m_payment);
}

bool PosScreen::ownsDialog(const ModalDialog* dialog) const
{
    // The null test matters: a dialog that was never opened has a null pointer here, and a null
    // argument would otherwise match it.
    return dialog && (dialog == m_payment.data() || dialog == m_parkedDialog.data() || dialog == m_helpDialog.data());
}

bool PosScreen::hasDialogOpen() const
{
    // Payment is left out on purpose of this test: callers that must stay quiet during payment
    // check isPaying() as well, as PosKeys and focusSearch do.
    return isOpen(m_parkedDialog) || isOpen(m_helpDialog);
}

void PosScreen::showTillOrNotice()
{
    if (!m_shifts.activeShift()) {
        m_pages->setCurrentWidget(m_notice);
        return;
    }
    // The session is set on every pass, not just the first, because a new shift has a new id while
    // the till widget is kept. It also comes before buildTill, which already calls into the
    // controller.
    m_controller->setSession(
        {m_context.user().userId, m_shifts.activeShift()->id, m_context.can(QStringLiteral("discounts:apply"))});
    if (!m_till) {
        m_till = buildTill();
        m_pages->addWidget(m_till);
        // The scanner and the shortcuts are live only while the till is.
        // Keys first, listener second: the listener, installed last, hears every key first.
        m_keys = new PosKeys(*this);
        new ScanListener(m_till, m_scanner);
        focusSearch(100);
    }
    m_pages->setCurrentWidget(m_till);
    refreshPendingMpesa();
}

void PosScreen::refreshPendingMpesa()
{
    // This can only run usefully once buildTill has made the button. Afterwards it is called again
    // wherever a prompt may have been sent, settled or completed, so the count does not depend on
    // a timer.
    if (!m_pendingMpesaButton)
        return;
    qsizetype waiting = 0;
    try {
        waiting = m_context.selling().mpesa.unsettled().size();
    } catch (const Error& e) {
        diag::err(QStringLiteral("[M-Pesa] pending prompts not read: ") + e.message());
    }
    m_pendingMpesaButton->setText(QStringLiteral("📱 Pending M-Pesa (%1)").arg(waiting));
    m_pendingMpesaButton->setVisible(waiting > 0);
}

void PosScreen::openPendingMpesa()
{
    // Each opening makes a fresh dialog. One left from before is scheduled for deletion first,
    // since the pointer is about to be overwritten and nothing here would reach the old one again.
    if (m_pendingMpesa)
        m_pendingMpesa->deleteLater();
    ScreenContext* context = &m_context;
    m_pendingMpesa = new PendingMpesaDialog(m_context, m_shifts, [context] {
        return mpesa::readConfig([context](const QString& key) { return context->admin().settings.getSetting(key); });
    });
    m_pendingMpesa->setOwner(this);
    m_pendingMpesa->returnFocusTo(m_search);
    connect(m_pendingMpesa, &ModalDialog::finished, this, [this] {
        refreshPendingMpesa();
        m_pendingMpesa->deleteLater();
    });
    // The hook answers whether the till takes the payment itself. If the signature matches the
    // cart now on the till, the dialog closes and the normal charge path completes the sale; false
    // leaves the checkout to the dialog. The finished handler uses deleteLater, so the dialog
    // still exists while this hook runs on after close().
    m_pendingMpesa->setTillHook([this](const MpesaCheckout& c) {
        if (c.cart != m_controller->cartSignature())
            return false;
        m_pendingMpesa->close();
        chargeMpesa(c);
        return true;
    });
    connect(m_pendingMpesa, &PendingMpesaDialog::saleCompleted, this, [this] {
        m_context.onRefresh();
        refreshPendingMpesa();
    });
    m_pendingMpesa->reload();
    m_pendingMpesa->open();
}

QWidget* PosScreen::buildTill()
{
    DataFacade& db = m_context.db();
    QList<Category> categories;
    m_context.guard(QStringLiteral("Could not load the till: "), [&] {
        // Settings go into the controller before anything else is built, because the picker below
        // reads the negative stock rule from the controller's copy.
        m_controller->setSettings(db.getSettings());
        categories = db.getCategories();
        m_customers = db.getCustomers();
    });
    QList<PaymentMethod> methods;
    m_context.guard(QStringLiteral("Could not load payment methods: "), [&] { methods = db.getPaymentMethods(); });

    auto* till = new QWidget;
    till->setObjectName(QStringLiteral("till"));
    auto* row = new QHBoxLayout(till);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(12);

    const CatalogStore* store = &db.catalog();
    m_picker = new ProductPicker(
        [store](const ProductFilter& f, const std::optional<PageKey>& after, int limit,
                const std::atomic<bool>* cancel) { return store->getProductPage(f, after, limit, cancel); },
        [store](const QList<qint64>& ids) { return store->getProductsByIds(ids); }, categories, m_money,
        settings::allowNegativeStock.in(m_controller->settings()), till);
    m_search = m_picker->search();
    m_customer = new QComboBox(till);
    m_customer->setObjectName(QStringLiteral("customerChoice"));
    m_customer->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    // Narrow on a small screen, but "Walk-in Customer" whole wherever the row has room.
    m_customer->setMinimumContentsLength(10);
    m_customer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_customer->setMaximumWidth(m_customer->fontMetrics().horizontalAdvance(QStringLiteral("Walk-in Customer")) + 72);
    for (const Customer& c : m_customers)
        m_customer->addItem(c.name, c.id);
    // Customer id 1 is preselected. If it is not in the list, findData returns -1 and qMax turns
    // that into 0, the first entry. The lookup value is written as qint64 to match how the ids are
    // stored in the items.
    m_customer->setCurrentIndex(qMax(0, m_customer->findData(qint64(1))));
    m_picker->topRow()->addWidget(m_customer);
    m_parkedButton = ui::button(QString(), QStringLiteral("parkedButton"), till);
    m_parkedButton->setToolTip(QStringLiteral("Parked sales (F4)"));
    m_picker->topRow()->addWidget(m_parkedButton);
    // Prompts still in doubt, and payments for carts no longer on the till: never out of sight.
    m_pendingMpesaButton = ui::button(QString(), QStringLiteral("pendingMpesaButton"), till);
    m_pendingMpesaButton->setProperty("warning", true);
    // Hidden until refreshPendingMpesa, called at the end of showTillOrNotice, finds something
    // waiting.
    m_pendingMpesaButton->hide();
    connect(m_pendingMpesaButton, &QPushButton::clicked, this, &PosScreen::openPendingMpesa);
    m_picker->topRow()->addWidget(m_pendingMpesaButton);
    auto* help = ui::button(QStringLiteral("⌨ [F1]"), QStringLiteral("helpButton"), till);
    help->setToolTip(QStringLiteral("Keyboard shortcuts (F1)"));
    m_picker->topRow()->addWidget(help);
    row->addWidget(m_picker, 1);

    m_cart = new CartPanel(*m_controller, m_money, till);
    // The cart gives way on a small screen but keeps its totals and Charge in view.
    m_cart->setMinimumWidth(300);
    m_cart->setMaximumWidth(400);
    m_cart->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    m_context.keepToastsClearOf(m_cart);
    // This only shapes the field for the cashier. The same permission is also passed to the
    // controller with the session, so a change to the rule has to be made in both places.
    const bool canDiscount = m_context.can(QStringLiteral("discounts:apply"));
    m_cart->discountField()->setReadOnly(!canDiscount);
    m_cart->discountField()->setToolTip(canDiscount ? QString() : QStringLiteral("Your role cannot apply discounts"));
    row->addWidget(m_cart);

    ScreenContext* context = &m_context;
    // One payment dialog serves the whole life of the till: it is hidden between sales, not
    // deleted, and isPaying() is simply whether it is visible. The M-Pesa configuration is passed
    // as a function, so settings are looked up when it is called and not frozen here.
    m_payment = new PaymentDialog(&m_context.overlays(), methods, m_money, [context] {
        return mpesa::readConfig([context](const QString& key) { return context->admin().settings.getSetting(key); });
    });
    m_payment->setOwner(this);
    connect(m_payment, &ModalDialog::closeRequested, this, [this] {
        m_payment->hide();
        focusSearch();
    });
    connect(m_payment, &PaymentDialog::completed, this, [this](const QList<PaymentEntry>& payments) {
        m_controller->charge(payments, m_payment->customerTaxPin());
    });
    connect(m_controller, &PosController::chargingChanged, m_payment, &PaymentDialog::setBusy);
    m_payment->setMpesaLedger(mpesaLedger());
    // The recorded checkout decides the path. If it was made for cart A and the till now holds
    // cart B, the cashier is told and nothing is charged. If the signatures match, chargeMpesa
    // works out the entries against the current total. With no record found, the amount and
    // receipt in the answer itself become a single mobile money entry.
    connect(m_payment, &PaymentDialog::mpesaPaid, this, [this](const mpesa::Result& r) {
        // The payment completes the cart it was asked for, once: if the till now holds another
        // cart, it waits (paid) until that cart is rung up again.
        const std::optional<MpesaCheckout> c = m_context.selling().mpesa.find(r.checkout);
        refreshPendingMpesa();
        if (c && c->cart != m_controller->cartSignature()) {
            m_context.toast(QStringLiteral("M-Pesa payment %1 received for an earlier cart: complete it under "
                                           "Pending M-Pesa.")
                                .arg(r.receipt),
                            QStringLiteral("warning"));
            return;
        }
        if (c)
            chargeMpesa(*c);
        else
            m_controller->charge({PaymentEntry{QStringLiteral("mobile_money"), r.amount, r.receipt}},
                                 m_payment->customerTaxPin());
    });

    // The name is looked up by id and falls back to "Walk-in". With no customers loaded,
    // currentData() is an invalid variant, so the id becomes 0 and the name stays "Walk-in".
    auto customerChanged = [this] {
        const qint64 id = m_customer->currentData().toLongLong();
        QString name = QStringLiteral("Walk-in");
        for (const Customer& c : m_customers)
            if (c.id == id)
                name = c.name;
        m_controller->setCustomer(id, name);
    };
    // Called once by hand because the preselection above happened before the signal was connected,
    // so the controller has not yet heard of any customer.
    customerChanged();
    connect(m_customer, &QComboBox::currentIndexChanged, this, customerChanged);
    connect(m_search, &QLineEdit::returnPressed, this, &PosScreen::searchEnter);
    connect(m_picker, &ProductPicker::productClicked, this, &PosScreen::addToCart);
    connect(m_picker, &ProductPicker::categoryChosen, this, [this] { focusSearch(); });
    connect(m_picker, &ProductPicker::listingLoaded, this, &PosScreen::listingLoaded);
    connect(m_picker, &ProductPicker::loadFailed, this, [this](const QString& error) {
        m_context.toast(QStringLiteral("Could not load products: ") + error, QStringLiteral("error"));
    });
    connect(m_parkedButton, &QPushButton::clicked, this, &PosScreen::toggleParked);
    connect(help, &QPushButton::clicked, this, &PosScreen::toggleHelp);
    connect(m_cart, &CartPanel::parkClicked, this, &PosScreen::park);
    connect(m_cart, &CartPanel::clearClicked, this, &PosScreen::clearCart);
    connect(m_cart, &CartPanel::chargeClicked, this, &PosScreen::openPayment);
    connect(m_cart, &CartPanel::lineEdited, this, [this] { focusSearch(); });
    // Every cart change sends the picker the full set of quantities, so a product removed from the
    // cart loses its mark too. An open payment dialog follows the new total at once; otherwise it
    // gets the amount from openFor when it next opens.
    connect(m_controller, &PosController::cartChanged, this, [this] {
        QHash<qint64, qint64> quantities;
        for (const CartLine& l : m_controller->cart().lines())
            quantities.insert(l.product.id, l.quantity);
        m_picker->setCartQuantities(quantities);
        if (isOpen(m_payment))
            m_payment->setAmountDue(m_controller->totals().total);
    });
    reloadParked();
    return till;
}

void PosScreen::reloadParked()
{
    // The parked list is read into m_parked, which also feeds the next ParkedSalesDialog. The
    // button test is needed because the controller's parkedChanged is connected in the
    // constructor, before the till exists.
    m_context.guard(QStringLiteral("Could not read the parked sales: "),
                    [this] { m_parked = m_context.db().getParkedSales(); });
    if (m_parkedButton)
        m_parkedButton->setText(QStringLiteral("⏸ Parked (%1) [F4]").arg(m_parked.size()));
}

void PosScreen::focusSearch(int delayMs)
{
    if (!m_search)
        return;
    // Even a delay of 0 waits until the current event is finished, so the conditions are checked
    // against the state that results, for example after a dialog has closed. The search field is
    // the timer's context, so the call is dropped if the field is deleted first.
    QTimer::singleShot(delayMs, m_search, [this, s = m_search] {
        // A dialog opened meanwhile keeps the keys (Enter closes the completed sale).
        if (s->isVisible() && !isPaying() && !hasDialogOpen() && !isOpen(m_completedDialog))
            s->setFocus();
    });
}

void PosScreen::addToCart(const Product& product)
{
    // The stock check uses the product as listed now, not the cart's copy.
    Product listed = product;
    // A product no longer in the current listing keeps the copy that was passed in.
    for (const Product& p : listing())
        if (p.id == product.id)
            listed = p;
    if (m_controller->add(listed))
        focusSearch();
}

void PosScreen::searchEnter()
{
    // Set by handleScan when a scan ended while the cursor was in this field. Without it, the same
    // Enter would look the code up again and could add the product twice.
    if (m_swallowEnter) {
        m_swallowEnter = false; // the Enter that ended a scan belongs to the scan
        return;
    }
    const QString text = m_search->text().trimmed();
    if (text.isEmpty())
        return;
    // An exact barcode or SKU: one indexed lookup, no waiting for the listing.
    if (const std::optional<Product> found = findByCode(text)) {
        // The text is cleared only when the controller accepts the product; a refusal leaves it in
        // the field for the cashier to correct.
        if (m_controller->enter(text, {*found})) {
            m_search->clear();
            focusSearch();
        }
        return;
    }
    // Else the only product listed for this text, once that listing is read.
    m_picker->whenCurrent([this, text] {
        // The listing may arrive after the cashier has typed further, so the text is compared
        // again. If "mil" was entered and the field now holds "milk", the answer for "mil" is
        // dropped.
        if (m_search->text().trimmed() == text && m_controller->enter(text, listing())) {
            m_search->clear();
            focusSearch();
        }
    });
}

std::optional<Product> PosScreen::findByCode(const QString& code)
{
    std::optional<Product> found;
    // The lookup is limited to the category chosen in the picker, so a valid code from another
    // category counts as not found, for typed codes and scans alike. The result stays empty unless
    // the catalog returns a match.
    m_context.guard(QStringLiteral("Could not look up the product: "),
                    [&] { found = m_context.db().catalog().findByCode(code, m_picker->category()); });
    return found;
}

void PosScreen::handleScan(const QString& code)
{
    // While paying, fast typing in the amount field is not a product scan.
    if (!isTillShowing() || isPaying())
        return;
    if (QApplication::focusWidget() == m_search) {
        m_swallowEnter = true;
        // The flag must last only for the event being handled. If the scan's Enter reaches the
        // search field, searchEnter uses the flag up in the same pass; if it does not, this timer
        // clears it, so the cashier's next real Enter still counts.
        QTimer::singleShot(0, this, [this] { m_swallowEnter = false; });
    }
    const std::optional<Product> found = findByCode(code);
    // An unknown code is still handed to the controller, with an empty list, so the controller
    // decides in both cases. Success also wipes any characters of the code that landed in the
    // search field.
    if (m_controller->scan(code, found ? QList<Product>{*found} : QList<Product>{})) {
        m_search->clear();
        focusSearch();
        return;
    }
    // A code that was not accepted is put in the search field, where the cashier can see it,
    // correct it or search by it.
    m_search->setText(code);
    m_search->setFocus();
}

void PosScreen::clearCart()
{
    m_controller->clear();
    // The discount field belongs to the panel, so it is reset separately from the controller's
    // cart; otherwise the old figure would remain on display for the next customer.
    m_cart->resetDiscount();
    focusSearch();
}

void PosScreen::escape()
{
    // One press undoes one layer, from the topmost down: payment, parked list, help, search text,
    // then the cart. With text typed and a full cart, the first Escape clears the text and only
    // the second raises the question. The till must already be built, which holds for PosKeys
    // since it passes keys on only while the till shows.
    if (isPaying())
        m_payment->hide();
    else if (isOpen(m_parkedDialog))
        m_parkedDialog->close();
    else if (isOpen(m_helpDialog))
        m_helpDialog->close();
    else if (!m_search->text().isEmpty())
        m_search->clear();
    else if (!m_controller->cart().isEmpty()) {
        // A sale is never thrown away by one stray key: Escape asks, Escape again (or Enter) agrees.
        const qint64 units = m_controller->cart().units();
        // The wording follows the unit count: 1 gives "The item in the cart", 3 gives "The 3 items
        // in the cart".
        dialogs::ask(
            m_context.overlays(), this, QStringLiteral("Discard this sale?"),
            QStringLiteral("The %1 in the cart will be removed. Press Esc again or Enter to discard it.")
                .arg(units == 1 ? QStringLiteral("item") : QStringLiteral("%1 items").arg(units)),
            QStringLiteral("Discard Sale"), QStringLiteral("Keep Selling"), [this] { clearCart(); }, true);
        // Leaving here skips focusSearch below, whose checks do not know this question dialog and
        // would let the search field take the keyboard from it.
        return;
    }
    focusSearch();
}

void PosScreen::openPayment()
{
    // Covers a till not yet built, a second F2 while paying, and a cart the controller will not
    // charge. The button and the key both come through here, so neither needs its own test.
    if (!m_payment || isPaying() || !m_controller->canCharge())
        return;
    // The text is set on every opening because the settings may have changed since the last one;
    // an empty value removes a line shown earlier.
    const QString till = mpesaTillText(m_controller->settings());
    m_payment->setTillText(till.isEmpty() ? QString() : QStringLiteral("Customer pays to ") + till);
    m_payment->openFor(m_controller->totals().total);
}

void PosScreen::afterSale(const SaleRecord& sale, const Settings& settings)
{
    // Payment is hidden first, since focusSearch refuses to act while it is open. The tax PIN is
    // cleared because the dialog is reused, and the next sale would otherwise carry this
    // customer's PIN.
    m_payment->hide();
    m_payment->clearCustomerTaxPin();
    m_cart->resetDiscount();
    if (m_completedDialog)
        m_completedDialog->deleteLater(); // a sale completed while the last one's dialog showed
    m_completedDialog = new CompletedSaleDialog(&m_context.overlays(), sale, m_money);
    m_completedDialog->setOwner(this);
    connect(m_completedDialog, &ModalDialog::finished, this, [this] { focusSearch(); });
    // One dialog per sale: gone once closed, or a long day keeps thousands of them.
    connect(m_completedDialog, &ModalDialog::finished, m_completedDialog, &QObject::deleteLater);
    m_completedDialog->open();
    // The exchange empties the value as it is read, so the reminder appears for this sale only.
    if (m_cashToCollect)
        m_context.toast(QStringLiteral("Collect %1 in cash: the rest of the sale after the M-Pesa payment.")
                            .arg(m_money(*std::exchange(m_cashToCollect, std::nullopt))),
                        QStringLiteral("warning"));
    // The hook is a public member that may be replaced or emptied, and calling an empty
    // std::function throws.
    if (printAfterSale)
        printAfterSale(sale, settings);
    m_shifts.refresh();
    // Only the sold products' cards change: their stock is read again, nothing else.
    QList<qint64> sold;
    for (const SaleItem& item : sale.items)
        sold.append(item.product_id);
    m_picker->refreshProducts(sold);
    m_context.onRefresh();
    refreshPendingMpesa();
    emit saleCompleted(sale);
}

void PosScreen::chargeMpesa(const MpesaCheckout& checkout)
{
    // The entries are worked out against the total as it is now. For a sale of 1000 with 700 paid
    // by M-Pesa, entries of 700 and 300 would leave 300 to collect. That amount is stored only
    // after charge() has returned true, so afterSale has to run later than this to announce it.
    const QList<PaymentEntry> payments = MpesaService::paymentsFor(checkout, m_controller->totals().total);
    if (m_controller->charge(payments, m_payment->customerTaxPin()) && payments.size() > 1)
        m_cashToCollect = payments.last().amount; // said once the sale stands
}

void PosScreen::park()
{
    // The discount is reset only if the cart was really parked; after a refusal the sale goes on
    // with its discount still shown.
    if (m_controller->park())
        m_cart->resetDiscount();
}

void PosScreen::toggleParked()
{
    if (isOpen(m_parkedDialog)) {
        m_parkedDialog->close();
        focusSearch();
        return;
    }
    // The list is read again just before it is shown, so the dialog starts from the stored carts
    // and not from an earlier reading.
    reloadParked();
    m_parkedDialog = new ParkedSalesDialog(&m_context.overlays(), m_parked, m_money);
    m_parkedDialog->setOwner(this);
    connect(m_parkedDialog, &ParkedSalesDialog::resumeRequested, this, [this](const ParkedCart& parked) {
        if (!m_controller->resume(parked))
            return; // the list stays open; the reason was shown
        if (parked.customer_id) {
            const int index = m_customer->findData(*parked.customer_id);
            // Changing the selection runs customerChanged, which passes the customer on to the
            // controller. A customer missing from the list gives index -1, and the present choice
            // is left alone.
            if (index >= 0)
                m_customer->setCurrentIndex(index);
        }
        if (isOpen(m_parkedDialog))
            m_parkedDialog->close();
        focusSearch();
    });
    connect(m_parkedDialog, &ParkedSalesDialog::discardRequested, this, [this](const ParkedCart& parked) {
        if (!m_controller->discard(parked))
            return;
        if (isOpen(m_parkedDialog)) {
            m_parkedDialog->close();
            // This opens a new list only because the closed dialog no longer counts as open; were
            // it still visible here, the call would take the closing branch instead.
            toggleParked(); // show the list again without the discarded cart
        }
    });
    connect(m_parkedDialog, &ModalDialog::finished, this, [this] { focusSearch(); });
    m_parkedDialog->open();
}

void PosScreen::toggleHelp()
{
    if (isOpen(m_helpDialog)) {
        m_helpDialog->close();
        focusSearch();
        return;
    }
    m_helpDialog = new ShortcutHelpDialog(&m_context.overlays());
    m_helpDialog->setOwner(this);
    connect(m_helpDialog, &ModalDialog::finished, this, [this] { focusSearch(); });
    m_helpDialog->open();
}

MpesaLedger PosScreen::mpesaLedger()
{
    MpesaLedger ledger;
    const auto failure = [this](const QString& what, const Error& e) {
        m_context.toast(what + e.message(), QStringLiteral("error"));
    };
    ledger.sent = [this, failure](const QString& checkout, const QString& phone, double due) {
        try {
            // Queued before the record is written, yet it runs after this handler has finished, so
            // the button is refreshed whether the write succeeds or throws.
            QTimer::singleShot(0, this, &PosScreen::refreshPendingMpesa);
            // The cart's signature is stored at the moment the prompt goes out, and later answers
            // are matched against it. A shift id of 0 is stored as no shift.
            m_context.selling().mpesa.promptSent(
                m_context.user().userId,
                m_shifts.activeShiftId() ? std::optional<qint64>(m_shifts.activeShiftId()) : std::nullopt, checkout,
                due, phone, m_controller->cartSignature());
        } catch (const Error& e) {
            failure(QStringLiteral("The M-Pesa prompt could not be recorded: "), e);
        }
    };
    // The returned text is the verdict: empty means the payment was accepted, anything else is the
    // reason to show. An amount that was not reported is passed as absent, so the default in
    // r.amount is not mistaken for a figure from M-Pesa.
    ledger.confirmed = [this](const mpesa::Result& r) -> QString {
        try {
            const MpesaService::Verdict v =
                m_context.selling().mpesa.confirmed(m_context.user().userId, r.checkout, r.receipt,
                                                    r.amountReported ? std::optional(r.amount) : std::nullopt);
            return v.ok ? QString() : v.message;
        } catch (const Error& e) {
            return QStringLiteral("The M-Pesa payment could not be recorded: ") + e.message();
        }
    };
    ledger.failed = [this, failure](const QString& checkout, const QString& text) {
        try {
            m_context.selling().mpesa.failed(m_context.user().userId, checkout, text);
        } catch (const Error& e) {
            failure(QStringLiteral("The M-Pesa answer could not be recorded: "), e);
        }
    };
    ledger.leftInDoubt = [this](const QString& checkout) {
        try {
            m_context.selling().mpesa.leftInDoubt(m_context.user().userId, checkout);
        } catch (const Error&) {
        }
    };
    // Looks for a checkout by the signature of the cart as it is at the time of the call, so the
    // answer changes as lines are edited.
    ledger.openForCart = [this]() -> std::optional<MpesaCheckout> {
        try {
            return m_context.selling().mpesa.openFor(m_controller->cartSignature());
        } catch (const Error&) {
            return std::nullopt;
        }
    };
    return ledger;
}

} // namespace kovira
