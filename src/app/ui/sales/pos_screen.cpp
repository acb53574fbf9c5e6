#include "app/ui/sales/pos_screen.h"

#include "app/catalog/scanner_detector.h"
#include "app/services/app_services.h"
#include "app/printing/print_service.h"
#include "app/shell/async.h"
#include "app/ui/widgets/modal_dialog.h"
#include "app/ui/sales/payment_dialog.h"
#include "app/ui/sales/pos_dialogs.h"
#include "app/ui/sales/product_grid.h"
#include "app/ui/sales/scan_listener.h"
#include "app/ui/shell/screen_context.h"
#include "app/ui/shifts/shift_context.h"
#include "app/ui/widgets/widgets.h"
#include "host/error.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTextEdit>
#include <QTimer>

namespace kovira {

namespace {

// A dialog that was closed may wait a moment for its deletion: it no longer counts as open.
bool isOpen(const QPointer<ModalDialog>& dialog)
{
    return dialog && dialog->isVisible();
}

bool isField(QWidget* w)
{
    return qobject_cast<QLineEdit*>(w) || qobject_cast<QComboBox*>(w) || qobject_cast<QAbstractSpinBox*>(w) ||
           qobject_cast<QTextEdit*>(w) || qobject_cast<QPlainTextEdit*>(w);
}

} // namespace

PosScreen::PosScreen(ScreenContext& context, ShiftContext& shifts, QWidget* parent)
    : QWidget(parent), m_context(context), m_shifts(shifts), m_money(context.moneyFormatter())
{
    setObjectName(QStringLiteral("screen_pos"));
    // Defaults until the settings are read.
    m_settings = {{QStringLiteral("tax_enabled"), QStringLiteral("0")},
                  {QStringLiteral("tax_rate"), QStringLiteral("16")},
                  {QStringLiteral("tax_name"), QStringLiteral("VAT")},
                  {QStringLiteral("allow_negative_stock"), QStringLiteral("0")}};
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
        PrintService* printing = &m_context.printing();
        runAsync(
            this,
            [printing, sale, settings] {
                printing->printReceipt(sale, settings, PrintService::forSale(settings));
                return true;
            },
            [this](const Outcome<bool>& outcome) {
                if (!outcome.ok())
                    m_context.toast(QStringLiteral("Print failed: ") + outcome.error, QStringLiteral("warning"));
            });
    };
    connect(&m_shifts, &ShiftContext::changed, this, &PosScreen::showTillOrNotice);
    showTillOrNotice();
}

PosScreen::~PosScreen()
{
    qApp->removeEventFilter(this);
    delete m_payment;
    delete m_parkedDialog;
    delete m_helpDialog;
    delete m_completedDialog; // its "New Sale" would reach back into this screen
}

const QList<Product>& PosScreen::listing() const
{
    static const QList<Product> none;
    return m_model ? m_model->products() : none;
}

void PosScreen::showTillOrNotice()
{
    if (!m_shifts.activeShift()) {
        m_pages->setCurrentWidget(m_notice);
        return;
    }
    if (!m_till) {
        m_till = buildTill();
        m_pages->addWidget(m_till);
        // The scanner and the shortcuts are live only while the till is.
        new ScanListener(m_till, m_scanner);
        qApp->installEventFilter(this);
        focusSearch(100);
    }
    m_pages->setCurrentWidget(m_till);
}

QWidget* PosScreen::buildTill()
{
    DataFacade& db = m_context.db();
    try {
        m_settings = db.getSettings();
        m_categories = db.getCategories();
        m_customers = db.getCustomers();
    } catch (const Error&) {
    }
    SqlRows methods;
    try {
        methods = db.getPaymentMethods();
    } catch (const Error&) {
    }

    auto* till = new QWidget;
    till->setObjectName(QStringLiteral("till"));
    auto* row = new QHBoxLayout(till);
    row->setContentsMargins(16, 14, 16, 14);
    row->setSpacing(14);

    // Left: search, pills, grid.
    auto* left = new QVBoxLayout;
    auto* top = new QHBoxLayout;
    m_search = new QLineEdit(till);
    m_search->setObjectName(QStringLiteral("posSearch"));
    m_search->setPlaceholderText(QStringLiteral("Search name, scan barcode, or type SKU…  [/]"));
    m_search->setClearButtonEnabled(true);
    m_search->setMinimumWidth(340);
    top->addWidget(m_search, 1);
    m_customer = new QComboBox(till);
    m_customer->setObjectName(QStringLiteral("customerChoice"));
    for (const SqlRow& c : m_customers)
        m_customer->addItem(c.text(u"name"), c.integer(u"id"));
    const int walkIn = m_customer->findData(qint64(1));
    m_customer->setCurrentIndex(qMax(0, walkIn));
    top->addWidget(m_customer);
    m_parkedButton = ui::button(QString(), QStringLiteral("parkedButton"), till);
    m_parkedButton->setToolTip(QStringLiteral("Parked sales (F4)"));
    top->addWidget(m_parkedButton);
    auto* help = ui::button(QStringLiteral("⌨ [F1]"), QStringLiteral("helpButton"), till);
    help->setToolTip(QStringLiteral("Keyboard shortcuts (F1)"));
    top->addWidget(help);
    left->addLayout(top);

    auto* pillsBox = new QWidget(till);
    m_pills = new QHBoxLayout(pillsBox);
    m_pills->setContentsMargins(0, 0, 0, 0);
    auto addPill = [this, pillsBox](const QString& text, std::optional<qint64> id) {
        auto* pill =
            ui::button(text, id ? QStringLiteral("posPill_%1").arg(*id) : QStringLiteral("posPill_all"), pillsBox);
        pill->setProperty("pill", true);
        pill->setProperty("active", !id);
        connect(pill, &QPushButton::clicked, this, [this, id] {
            m_category = id;
            for (QPushButton* b : findChildren<QPushButton*>())
                if (b->property("pill").toBool() && b->objectName().startsWith(QLatin1String("posPill_"))) {
                    b->setProperty("active", b->objectName() == (id ? QStringLiteral("posPill_%1").arg(*id)
                                                                    : QStringLiteral("posPill_all")));
                    ui::repolish(b);
                }
            reloadListing();
            focusSearch();
        });
        m_pills->addWidget(pill);
    };
    addPill(QStringLiteral("⚡ All"), std::nullopt);
    for (const Category& c : m_categories)
        addPill((c.icon.isEmpty() ? QStringLiteral("📦") : c.icon) + u' ' + c.name, c.id);
    m_pills->addStretch();
    auto* pillsScroll = new QScrollArea(till);
    pillsScroll->setObjectName(QStringLiteral("pillsScroll"));
    pillsScroll->setWidget(pillsBox);
    pillsScroll->setWidgetResizable(true);
    pillsScroll->setFrameShape(QFrame::NoFrame);
    pillsScroll->setFixedHeight(52);
    pillsScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    left->addWidget(pillsScroll);

    m_model = new ProductGridModel(this);
    m_model->setAllowNegativeStock(m_settings.value(QStringLiteral("allow_negative_stock")) == QLatin1String("1"));
    m_grid = new QListView(till);
    m_grid->setObjectName(QStringLiteral("productGrid"));
    m_grid->setModel(m_model);
    m_grid->setItemDelegate(new ProductCardDelegate(m_money, m_grid));
    m_grid->setViewMode(QListView::IconMode);
    m_grid->setUniformItemSizes(true);
    m_grid->setResizeMode(QListView::Adjust);
    m_grid->setMovement(QListView::Static);
    m_grid->setLayoutMode(QListView::Batched);
    m_grid->setBatchSize(400);
    m_grid->setSelectionMode(QAbstractItemView::NoSelection);
    m_grid->setFocusPolicy(Qt::NoFocus);
    m_grid->setMouseTracking(true);
    m_grid->setSpacing(0);
    left->addWidget(m_grid, 1);
    m_gridEmpty = ui::label(QString(), QStringLiteral("gridEmpty"), till);
    m_gridEmpty->setAlignment(Qt::AlignCenter);
    m_gridEmpty->hide();
    left->addWidget(m_gridEmpty, 1);
    row->addLayout(left, 1);

    // Right: the cart.
    auto* cart = new QFrame(till);
    cart->setObjectName(QStringLiteral("cartPanel"));
    cart->setFixedWidth(390);
    auto* cl = new QVBoxLayout(cart);
    auto* header = new QHBoxLayout;
    m_cartTitle = ui::label(QString(), QStringLiteral("cartTitle"), cart);
    header->addWidget(m_cartTitle, 1);
    m_parkButton = ui::button(QStringLiteral("Park [F3]"), QStringLiteral("parkButton"), cart);
    m_parkButton->setToolTip(QStringLiteral("Park sale (F3)"));
    m_clearButton = ui::button(QStringLiteral("Clear"), QStringLiteral("clearCartButton"), cart);
    for (QPushButton* b : {m_parkButton, m_clearButton}) {
        b->setProperty("secondary", true);
        header->addWidget(b);
    }
    cl->addLayout(header);
    m_cartEmpty = new QWidget(cart);
    auto* el = new QVBoxLayout(m_cartEmpty);
    for (const auto& [text, name] : {std::pair{"🛒", "emptyIcon"},
                                     {"Cart is empty.", "cartEmptyText"},
                                     {"Tap a product or scan a barcode.", "pageText"},
                                     {"Press [/] to focus search", "fieldHint"}}) {
        auto* l = ui::label(QString::fromUtf8(text), QString::fromLatin1(name), m_cartEmpty);
        l->setAlignment(Qt::AlignCenter);
        el->addWidget(l);
    }
    cl->addWidget(m_cartEmpty, 1);
    auto* linesScroll = new QScrollArea(cart);
    linesScroll->setObjectName(QStringLiteral("cartLines"));
    linesScroll->setWidgetResizable(true);
    linesScroll->setFrameShape(QFrame::NoFrame);
    auto* linesBox = new QWidget;
    m_lines = new QVBoxLayout(linesBox);
    m_lines->setContentsMargins(0, 0, 0, 0);
    m_lines->setSpacing(6);
    m_lines->addStretch();
    linesScroll->setWidget(linesBox);
    cl->addWidget(linesScroll, 1);
    m_linesScroll = linesScroll;

    auto* totals = new QFrame(cart);
    totals->setObjectName(QStringLiteral("totalsPanel"));
    auto* tl = new QVBoxLayout(totals);
    auto totalRow = [&](const QString& caption, QWidget* value) {
        auto* r = new QWidget(totals);
        auto* rl = new QHBoxLayout(r);
        rl->setContentsMargins(0, 0, 0, 0);
        auto* c = ui::label(caption, QStringLiteral("totalsCaption"), r);
        rl->addWidget(c, 1);
        rl->addWidget(value);
        tl->addWidget(r);
        return std::pair(r, c);
    };
    m_subtotal = ui::label(QString(), QStringLiteral("subtotalValue"), totals);
    totalRow(QStringLiteral("Subtotal"), m_subtotal);
    m_discount = new QLineEdit(QStringLiteral("0"), totals);
    m_discount->setObjectName(QStringLiteral("discountField"));
    m_discount->setFixedWidth(120);
    m_discount->setAlignment(Qt::AlignRight);
    const bool canDiscount = m_context.can(QStringLiteral("discounts:apply"));
    m_discount->setReadOnly(!canDiscount);
    m_discount->setToolTip(canDiscount ? QString() : QStringLiteral("Your role cannot apply discounts"));
    totalRow(QStringLiteral("Discount"), m_discount);
    m_discountError =
        ui::label(QStringLiteral("Discount cannot be more than the subtotal"), QStringLiteral("discountError"), totals);
    m_discountError->setProperty("fieldError", true);
    m_discountError->hide();
    tl->addWidget(m_discountError);
    m_tax = ui::label(QString(), QStringLiteral("taxValue"), totals);
    auto [taxRow, taxCaption] = totalRow(QString(), m_tax);
    m_taxRow = taxRow;
    m_taxLabel = taxCaption;
    m_total = ui::label(QString(), QStringLiteral("totalValue"), totals);
    m_total->setProperty("figure", true);
    totalRow(QStringLiteral("Total"), m_total);
    m_charge = ui::button(QString(), QStringLiteral("chargeButton"), totals);
    m_charge->setProperty("primary", true);
    m_charge->setMinimumHeight(52);
    tl->addWidget(m_charge);
    cl->addWidget(totals);
    row->addWidget(cart);

    m_payment = new PaymentDialog(&m_context.overlays(), methods, m_money);
    connect(m_payment, &ModalDialog::closeRequested, this, [this] {
        m_payment->hide();
        focusSearch();
    });
    connect(m_payment, &PaymentDialog::completed, this, &PosScreen::completeSale);

    connect(m_search, &QLineEdit::textChanged, this, &PosScreen::reloadListing);
    connect(m_search, &QLineEdit::returnPressed, this, &PosScreen::searchEnter);
    connect(m_grid, &QListView::clicked, this, [this](const QModelIndex& index) {
        const Product p = index.data(ProductGridModel::ProductRole).value<Product>();
        if (!m_model->isOutOfStock(p))
            addToCart(p);
    });
    connect(m_parkedButton, &QPushButton::clicked, this, &PosScreen::toggleParked);
    connect(help, &QPushButton::clicked, this, &PosScreen::toggleHelp);
    connect(m_parkButton, &QPushButton::clicked, this, &PosScreen::park);
    connect(m_clearButton, &QPushButton::clicked, this, &PosScreen::clearCart);
    connect(m_discount, &QLineEdit::textChanged, this, &PosScreen::refreshTotals);
    connect(m_charge, &QPushButton::clicked, this, &PosScreen::openPayment);

    reloadListing();
    reloadParked();
    rebuildCart();
    return till;
}

void PosScreen::reloadListing()
{
    if (!m_model)
        return;
    const quint64 generation = ++m_generation;
    m_loading = true;
    ProductFilter filter;
    filter.category_id = m_category;
    filter.search = m_search->text();
    DataFacade* db = &m_context.db();
    runAsync(
        this, [db, filter] { return db->getProducts(filter); },
        [this, generation, filter](const Outcome<QList<Product>>& outcome) {
            if (generation != m_generation)
                return; // a newer query was issued: this answer is stale
            m_loading = false;
            if (outcome.ok())
                m_model->setProducts(*outcome.value);
            const bool empty = m_model->rowCount() == 0;
            m_grid->setVisible(!empty);
            m_gridEmpty->setVisible(empty);
            m_gridEmpty->setText(
                QStringLiteral("🔍\nNo products found") +
                (filter.search.isEmpty() ? QString() : QStringLiteral(" for \"%1\"").arg(filter.search)));
            emit listingLoaded();
        });
}

void PosScreen::reloadParked()
{
    try {
        m_parked = m_context.db().getParkedSales();
    } catch (const Error&) {
    }
    if (m_parkedButton)
        m_parkedButton->setText(QStringLiteral("⏸ Parked (%1) [F4]").arg(m_parked.size()));
}

Totals PosScreen::totals() const
{
    double discount =
        m_discount && m_context.can(QStringLiteral("discounts:apply")) ? readNumber(m_discount->text()) : 0.0;
    return computeTotals(m_cart.lines(), qMax(0.0, discount), m_settings);
}

void PosScreen::refreshTotals()
{
    if (!m_charge)
        return;
    const Totals t = totals();
    const bool tooMuch = t.discount > t.subtotal && !m_cart.isEmpty();
    m_subtotal->setText(m_money(t.subtotal));
    m_taxRow->setVisible(t.taxEnabled);
    m_taxLabel->setText(QStringLiteral("%1 (%2%)").arg(m_settings.value(QStringLiteral("tax_name"))).arg(t.taxRate));
    m_tax->setText(m_money(t.tax));
    m_total->setText(m_money(t.total));
    m_discountError->setVisible(tooMuch);
    m_charge->setText(QStringLiteral("Charge %1  [F2]").arg(m_money(t.total)));
    m_charge->setEnabled(!m_cart.isEmpty() && !tooMuch);
    if (m_payment && m_payment->isVisible())
        m_payment->setAmountDue(t.total);
}

void PosScreen::rebuildCart()
{
    ui::clearLayout(m_lines);
    m_lines->addStretch();
    const bool empty = m_cart.isEmpty();
    m_cartEmpty->setVisible(empty);
    m_linesScroll->setVisible(!empty);
    m_parkButton->setVisible(!empty);
    m_clearButton->setVisible(!empty);
    m_cartTitle->setText(QStringLiteral("🛒 Cart (%1)").arg(m_cart.units()));
    QHash<qint64, qint64> quantities;
    for (int i = 0; i < m_cart.lines().size(); ++i) {
        const CartLine& l = m_cart.lines().at(i);
        quantities.insert(l.product.id, l.quantity);
        auto* line = new QFrame;
        line->setObjectName(QStringLiteral("cartLine_%1").arg(i));
        line->setProperty("cartLine", true);
        line->setProperty("selected", i == m_selected);
        auto* ll = new QGridLayout(line);
        ll->setContentsMargins(10, 6, 6, 6);
        ll->addWidget(ui::label(l.product.name, QStringLiteral("lineName"), line), 0, 0, 1, 4);
        ll->addWidget(
            ui::label(m_money(l.product.selling_price) + QStringLiteral(" each"), QStringLiteral("fieldHint"), line), 1,
            0);
        auto* minus = ui::button(QStringLiteral("−"), QStringLiteral("lineMinus_%1").arg(i), line);
        auto* qty = ui::label(QString::number(l.quantity), QStringLiteral("lineQuantity_%1").arg(i), line);
        auto* plus = ui::button(QStringLiteral("+"), QStringLiteral("linePlus_%1").arg(i), line);
        auto* remove = ui::button(QStringLiteral("✕"), QStringLiteral("lineRemove_%1").arg(i), line);
        for (QPushButton* b : {minus, plus, remove}) {
            b->setProperty("iconButton", true);
            b->setFocusPolicy(Qt::NoFocus);
        }
        ll->addWidget(minus, 1, 1);
        ll->addWidget(qty, 1, 2);
        ll->addWidget(plus, 1, 3);
        ll->addWidget(
            ui::label(m_money(l.product.selling_price * double(l.quantity)), QStringLiteral("lineTotal"), line), 0, 4);
        ll->addWidget(remove, 1, 4, Qt::AlignRight);
        connect(minus, &QPushButton::clicked, this, [this, i] {
            m_cart.decrease(i);
            rebuildCart();
        });
        connect(plus, &QPushButton::clicked, this, [this, i] {
            m_cart.increase(i);
            rebuildCart();
        });
        connect(remove, &QPushButton::clicked, this, [this, i] {
            m_cart.remove(i);
            m_selected = -1;
            rebuildCart();
            focusSearch();
        });
        line->installEventFilter(this);
        m_lines->insertWidget(m_lines->count() - 1, line);
        line->show();
    }
    if (m_model)
        m_model->setCartQuantities(quantities);
    refreshTotals();
}

void PosScreen::select(int line)
{
    m_selected = line;
    rebuildCart();
}

void PosScreen::focusSearch(int delayMs)
{
    if (!m_search)
        return;
    QTimer::singleShot(delayMs, m_search, [s = m_search] {
        if (s->isVisible())
            s->setFocus();
    });
}

void PosScreen::addToCart(const Product& product)
{
    const bool allowNegative = m_settings.value(QStringLiteral("allow_negative_stock")) == QLatin1String("1");
    // The stock check uses the product as listed now, not the cart's copy.
    Product listed = product;
    for (const Product& p : listing())
        if (p.id == product.id)
            listed = p;
    switch (m_cart.add(listed, allowNegative)) {
    case Cart::AddResult::OutOfStock:
        m_context.toast(QStringLiteral("%1 is out of stock").arg(listed.name), QStringLiteral("error"));
        return;
    case Cart::AddResult::NotEnoughStock:
        m_context.toast(QStringLiteral("Not enough stock"), QStringLiteral("warning"));
        return;
    case Cart::AddResult::Added:
        break;
    }
    m_selected = -1;
    rebuildCart();
    focusSearch();
}

void PosScreen::searchEnter()
{
    if (m_swallowEnter) {
        m_swallowEnter = false; // the Enter that ended a scan belongs to the scan
        return;
    }
    const QString text = m_search->text().trimmed();
    if (text.isEmpty())
        return;
    const QList<Product>& list = listing();
    auto addAndClear = [this](const Product& p) {
        m_search->clear();
        addToCart(p);
    };
    for (const Product& p : list)
        if (!p.barcode.isEmpty() && p.barcode.compare(text, Qt::CaseInsensitive) == 0)
            return addAndClear(p);
    for (const Product& p : list)
        if (p.sku.compare(text, Qt::CaseInsensitive) == 0)
            return addAndClear(p);
    if (list.size() == 1)
        addAndClear(list.first());
}

void PosScreen::handleScan(const QString& code)
{
    // While paying, fast typing in the amount field is not a product scan.
    if (!m_till || !m_till->isVisible() || (m_payment && m_payment->isVisible()))
        return;
    if (QApplication::focusWidget() == m_search) {
        m_swallowEnter = true;
        QTimer::singleShot(0, this, [this] { m_swallowEnter = false; });
    }
    const QList<Product>& list = listing();
    for (int pass = 0; pass < 2; ++pass) {
        for (const Product& p : list) {
            const QString& key = pass == 0 ? p.barcode : p.sku;
            if (!key.isEmpty() && key.compare(code, Qt::CaseInsensitive) == 0) {
                m_search->clear();
                addToCart(p);
                m_context.toast(QStringLiteral("Added: ") + p.name, QStringLiteral("success"));
                return;
            }
        }
    }
    m_search->setText(code);
    m_search->setFocus();
    m_context.toast(QStringLiteral("No product found for: ") + code, QStringLiteral("warning"));
}

void PosScreen::clearCart()
{
    m_cart.clear();
    m_discount->setText(QStringLiteral("0"));
    m_selected = -1;
    rebuildCart();
    focusSearch();
}

void PosScreen::openPayment()
{
    if (m_cart.isEmpty() || m_payment->isVisible() || !m_charge->isEnabled())
        return;
    m_payment->openFor(totals().total);
}

void PosScreen::completeSale(const QList<PaymentEntry>& payments)
{
    const auto& shift = m_shifts.activeShift();
    if (!shift)
        return;
    Settings settings = m_settings;
    SaleRecord sale;
    try {
        settings = m_context.db().getSettings();
        sale = m_context.saleService().completeSale(
            m_cart.lines(), m_customer->currentData().toLongLong(), payments, settings, shift->integer(u"id"),
            m_context.user().userId, totals().discount);
    } catch (const Error& e) {
        // Nothing was written: the dialog stays open and the cart as it is.
        m_context.toast(QStringLiteral("Sale failed: ") + e.message(), QStringLiteral("error"));
        return;
    }
    m_payment->hide();
    m_completedDialog = pos::showCompletedSale(m_context.overlays(), sale, m_money, [this] { focusSearch(); });
    clearCart();
    m_context.toast(QStringLiteral("Sale %1 completed!").arg(sale.number()), QStringLiteral("success"));
    if (printAfterSale)
        printAfterSale(sale, settings);
    m_shifts.refresh();
    reloadListing();
    m_context.onRefresh();
    emit saleCompleted(sale);
}

void PosScreen::park()
{
    if (m_cart.isEmpty()) {
        m_context.toast(QStringLiteral("Cart is empty"), QStringLiteral("warning"));
        return;
    }
    const qint64 customerId = m_customer->currentData().toLongLong();
    QString name = QStringLiteral("Walk-in");
    for (const SqlRow& c : m_customers)
        if (c.integer(u"id") == customerId)
            name = c.text(u"name");
    QString number;
    try {
        number =
            m_context.db().parkSale(m_cart.lines(), customerId, name, totals().subtotal, m_context.user().userId);
    } catch (const Error& e) {
        m_context.toast(QStringLiteral("Could not park the sale: ") + e.message(), QStringLiteral("error"));
        return;
    }
    clearCart();
    reloadParked();
    m_context.toast(QStringLiteral("Sale parked as ") + number, QStringLiteral("success"));
}

void PosScreen::toggleParked()
{
    if (isOpen(m_parkedDialog)) {
        m_parkedDialog->close();
        focusSearch();
        return;
    }
    reloadParked();
    m_parkedDialog = pos::showParkedSales(
        m_context.overlays(), m_parked, m_money,
        [this](const SqlRow& parked) {
            const auto lines = cartFromJson(parked.text(u"items_json"));
            m_cart.replace(lines.value_or(QList<CartLine>{}));
            if (!parked.isNull(u"customer_id")) {
                const int index = m_customer->findData(parked.integer(u"customer_id"));
                if (index >= 0)
                    m_customer->setCurrentIndex(index);
            }
            m_context.db().deleteParkedSale(parked.integer(u"id"));
            reloadParked();
            m_selected = -1;
            rebuildCart();
            if (isOpen(m_parkedDialog))
                m_parkedDialog->close();
            m_context.toast(QStringLiteral("Resumed ") + parked.text(u"park_number"), QStringLiteral("success"));
            focusSearch();
        },
        [this](const SqlRow& parked) {
            m_context.db().deleteParkedSale(parked.integer(u"id"));
            reloadParked();
            m_context.toast(QStringLiteral("Discarded ") + parked.text(u"park_number"));
            if (isOpen(m_parkedDialog)) {
                m_parkedDialog->close();
                toggleParked(); // show the list again without the discarded cart
            }
        },
        [this] { focusSearch(); });
}

void PosScreen::toggleHelp()
{
    if (isOpen(m_helpDialog)) {
        m_helpDialog->close();
        focusSearch();
        return;
    }
    m_helpDialog = pos::showShortcutHelp(m_context.overlays(), [this] { focusSearch(); });
}

bool PosScreen::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonPress && watched->property("cartLine").toBool()) {
        select(watched->objectName().section(u'_', 1).toInt());
        return false;
    }
    // Disabled while the till is locked: keys on the lock screen never reach the sale beneath.
    if (event->type() != QEvent::KeyPress || !m_till || !m_till->isVisible() || !isEnabled())
        return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    QWidget* focus = QApplication::focusWidget();
    // Handle each key once, where it is first delivered, and only in this window.
    if (!widget || widget != (focus ? focus : window()) || widget->window() != window())
        return false;
    return handleKey(static_cast<QKeyEvent*>(event));
}

bool PosScreen::handleKey(QKeyEvent* key)
{
    const bool paying = m_payment && m_payment->isVisible();
    const bool inField = isField(QApplication::focusWidget());
    switch (key->key()) {
    case Qt::Key_F1:
        if (!paying)
            toggleHelp();
        return true;
    case Qt::Key_F2:
        openPayment();
        return true;
    case Qt::Key_F3:
        if (!paying) // never empty the cart under an open payment
            park();
        return true;
    case Qt::Key_F4:
        if (!paying)
            toggleParked();
        return true;
    case Qt::Key_Escape:
        if (paying) {
            m_payment->hide();
        } else if (isOpen(m_parkedDialog)) {
            m_parkedDialog->close();
        } else if (isOpen(m_helpDialog)) {
            m_helpDialog->close();
        } else if (!m_search->text().isEmpty()) {
            m_search->clear();
        } else if (!m_cart.isEmpty()) {
            clearCart();
        }
        focusSearch();
        return true;
    default:
        break;
    }
    if (inField || paying || isOpen(m_parkedDialog) || isOpen(m_helpDialog))
        return false;
    const int count = int(m_cart.lines().size());
    switch (key->key()) {
    case Qt::Key_Up:
        if (count)
            select(m_selected < 0 ? 0 : qMax(0, m_selected - 1));
        return true;
    case Qt::Key_Down:
        if (count)
            select(m_selected < 0 ? 0 : qMin(count - 1, m_selected + 1));
        return true;
    case Qt::Key_Plus:
    case Qt::Key_Equal:
        if (m_selected >= 0) {
            m_cart.increase(m_selected);
            rebuildCart();
        }
        return true;
    case Qt::Key_Minus:
        if (m_selected >= 0) {
            m_cart.decrease(m_selected);
            rebuildCart();
        }
        return true;
    case Qt::Key_Delete:
        if (m_selected >= 0) {
            m_cart.remove(m_selected);
            m_selected = -1;
            rebuildCart();
            focusSearch();
        }
        return true;
    case Qt::Key_Slash:
        m_search->setFocus();
        return true;
    default:
        return false;
    }
}

} // namespace kovira
