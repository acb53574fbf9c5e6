/*
 * Edits the shop's settings through one map of strings, m_values, which the widgets only mirror. A
 * user's change goes through set(), which stores the text under its key and calls showValues() to
 * bring the widgets and the visible sections in line. load() replaces the map with the stored
 * settings, and save() checks the numbers and writes the map back. Saving stays blocked until a
 * load has succeeded, and without the "settings:manage" permission the screen is for reading only.
 */
#include "app/ui/settings/settings_screen.h"
#include "app/common/setting_keys.h"

#include "host/diag.h"

#include "app/audit/audit_service.h"
#include "app/common/amounts.h"
#include "app/common/async.h"
#include "app/printing/print_service.h"
#include "app/services/app_services.h"
#include "app/settings/settings_service.h"
#include "app/ui/widgets/form_helpers.h"
#include "app/ui/widgets/screen_context.h"
#include "app/ui/widgets/widgets.h"
#include "app_identity.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QLineEdit>
#include <QVBoxLayout>

namespace kovira {

namespace {

// The relay's address as offered before one is set, and the example in the placeholders.
const QString kRelayBase = QStringLiteral("https://mpesa-relay.example.com");

QLabel* note(const QString& text, const QString& name, QWidget* parent)
{
    auto* l = ui::label(text, name, parent);
    l->setProperty("settingsNote", true);
    return l;
}

} // namespace

// Values to show until the first load answers. Later inserts win over the facade's defaults, so
// the business name starts blank and the M-Pesa fields start with example values. They must not
// reach the store, which is why save() waits for m_loadedOnce.
Settings SettingsScreen::initialValues()
{
    Settings s = settings::facadeDefaults();
    s.insert(settings::businessName.key(), QString());
    s.insert(settings::mpesaShortcode.key(), QStringLiteral("174379"));
    s.insert(settings::mpesaRelayUrl.key(), kRelayBase);
    s.insert(settings::mpesaCallbackUrl.key(), kRelayBase + QStringLiteral("/callback"));
    return s;
}

// Builds all sections first, then locks them for users who may not edit, shows the start-up values
// and finally begins loading. The order matters: showValues() touches widgets from several
// sections, so it may run only when they all exist.
SettingsScreen::SettingsScreen(ScreenContext& context, QWidget* parent)
    : QWidget(parent), m_context(context), m_values(initialValues()),
      m_editable(context.can(QStringLiteral("settings:manage")))
{
    setObjectName(QStringLiteral("screen_settings"));
    auto* page = new QVBoxLayout(this);
    page->setSpacing(14);
    // A load that failed says so, with a way to try again; nothing can be saved meanwhile.
    m_failure = new QFrame(this);
    m_failure->setObjectName(QStringLiteral("settingsLoadFailed"));
    auto* fl = new QHBoxLayout(m_failure);
    m_failureText = ui::label(QString(), QStringLiteral("settingsLoadError"), m_failure);
    m_failureText->setWordWrap(true);
    fl->addWidget(m_failureText, 1);
    auto* retry = ui::button(QStringLiteral("Retry"), QStringLiteral("settingsRetry"), m_failure);
    connect(retry, &QPushButton::clicked, this, &SettingsScreen::load);
    fl->addWidget(retry);
    m_failure->hide();
    page->addWidget(m_failure);
    // Adds a titled card to the page and returns its inner layout. Sections appear in the order of
    // these calls.
    const auto section = [&](const QString& title) {
        QVBoxLayout* l = nullptr;
        QFrame* c = ui::card(this, &l);
        l->addWidget(ui::label(title, QStringLiteral("cardTitle"), c));
        page->addWidget(c);
        return l;
    };

    QVBoxLayout* business = section(QStringLiteral("Business Information"));
    field(business, QStringLiteral("Business Name"), settings::businessName.key());
    field(business, QStringLiteral("Currency Symbol"), settings::currencySymbol.key());
    field(business, QStringLiteral("Business Tax PIN"), settings::businessTaxId.key(),
          QStringLiteral("e.g. P051234567X — printed on receipts"));
    field(business, QStringLiteral("Receipt Header"), settings::receiptHeader.key(),
          QStringLiteral("e.g. Nairobi CBD, 0700 000 000"));
    field(business, QStringLiteral("Receipt Footer"), settings::receiptFooter.key(),
          QStringLiteral("e.g. Thank you! Returns within 7 days."));

    QVBoxLayout* tax = section(QStringLiteral("Tax Settings"));
    m_tax = new QCheckBox(QStringLiteral("Enable Tax (VAT)"), this);
    m_tax->setObjectName(QStringLiteral("taxEnabled"));
    // Checkbox state is stored as text, and stored(on) gives the form that the same key's in()
    // reads back in showValues(). The other checkboxes follow the same pattern.
    connect(m_tax, &QCheckBox::toggled, this,
            [this](bool on) { set(settings::taxEnabled.key(), settings::taxEnabled.stored(on)); });
    tax->addWidget(m_tax);
    // The rates and the inclusive-price box share one container, so showValues() can hide them
    // together when tax is off. Hiding does not clear their values, and they are still saved.
    m_taxDetails = new QWidget(this);
    auto* taxLayout = new QVBoxLayout(m_taxDetails);
    taxLayout->setContentsMargins(0, 0, 0, 0);
    field(taxLayout, QStringLiteral("Tax Name"), settings::taxName.key());
    field(taxLayout, QStringLiteral("Tax Rate (%)"), settings::taxRate.key());
    field(taxLayout, QStringLiteral("Reduced Rate, class E (%)"), settings::taxRateE.key());
    m_inclusive =
        new QCheckBox(QStringLiteral("Prices include VAT (the shelf price is what the customer pays)"), m_taxDetails);
    m_inclusive->setObjectName(QStringLiteral("pricesIncludeTax"));
    connect(m_inclusive, &QCheckBox::toggled, this,
            [this](bool on) { set(settings::pricesIncludeTax.key(), settings::pricesIncludeTax.stored(on)); });
    taxLayout->addWidget(m_inclusive);
    tax->addWidget(m_taxDetails);

    QVBoxLayout* stock = section(QStringLiteral("Inventory Settings"));
    field(stock, QStringLiteral("Low Stock Threshold"), settings::lowStockThreshold.key());
    m_negative = new QCheckBox(QStringLiteral("Allow selling out-of-stock items"), this);
    m_negative->setObjectName(QStringLiteral("allowNegativeStock"));
    connect(m_negative, &QCheckBox::toggled, this,
            [this](bool on) { set(settings::allowNegativeStock.key(), settings::allowNegativeStock.stored(on)); });
    stock->addWidget(m_negative);

    QVBoxLayout* printer = section(QStringLiteral("Printer & Cash Drawer"));
    printer->addWidget(ui::label(QStringLiteral("Printer Type"), QStringLiteral("fieldLabel"), this));
    auto* types = new QGridLayout;
    // The first string of each card is the value stored for the printer type. showValues()
    // compares against the same words to decide which part below is visible, so a new type needs a
    // change there as well.
    const QList<std::array<QString, 3>> typeCards = {
        {QStringLiteral("none"), QStringLiteral("🚫 No Printer"), QStringLiteral("Skip printing entirely")},
        {QStringLiteral("thermal"), QStringLiteral("🧾 Thermal Roll"),
         QStringLiteral("ESC/POS — Epson, Star, generic USB thermal")},
        {QStringLiteral("regular"), QStringLiteral("🖨️ Regular Printer"),
         QStringLiteral("Inkjet, laser — opens OS print dialog")},
        {QStringLiteral("pdf"), QStringLiteral("📄 Save as PDF"),
         QStringLiteral("Downloads a PDF receipt to your computer")}};
    for (int i = 0; i < typeCards.size(); ++i) {
        const auto& [value, title, line] = typeCards.at(i);
        auto* b =
            choice(settings::printerType.key(), value, title + u'\n' + line, QStringLiteral("printerType_") + value);
        b->setProperty("typeCard", true);
        // Two cards to a row: index 1 goes to row 0, column 1, and index 2 to row 1, column 0.
        types->addWidget(b, i / 2, i % 2);
    }
    printer->addLayout(types);

    // Builds a printer list with its Scan button for one container. The thermal and the regular
    // section each get one, and both edit the same printer name, so a choice in one also shows in
    // the other.
    const auto printerList = [&](QWidget* box, QVBoxLayout* l, const QString& name) {
        auto* row = new QHBoxLayout;
        auto* list = new QComboBox(box);
        list->setObjectName(name);
        // activated fires only when the user picks an entry, not when fillPrinterLists() sets the
        // index. The item data is stored rather than the visible text, which may carry "
        // (manual)"; the first entry's data is empty, so picking it clears the name.
        connect(list, &QComboBox::activated, this,
                [this, list](int index) { set(settings::printerName.key(), list->itemData(index).toString()); });
        row->addWidget(list, 1);
        auto* scan = ui::button(QStringLiteral("Scan"), name + QStringLiteral("Scan"), box);
        scan->setToolTip(QStringLiteral("Refresh printer list from OS"));
        scan->setProperty("secondary", true);
        connect(scan, &QPushButton::clicked, this, &SettingsScreen::scanPrinters);
        row->addWidget(scan);
        m_scanButtons << scan;
        l->addLayout(row);
        return list;
    };

    m_thermal = new QWidget(this);
    auto* tl = new QVBoxLayout(m_thermal);
    tl->setContentsMargins(0, 0, 0, 0);
    auto* nameRow = new QHBoxLayout;
    auto* nameLabel = ui::label(QStringLiteral("Thermal Printer Name"), QStringLiteral("fieldLabel"), m_thermal);
    nameLabel->setWordWrap(false);
    nameRow->addWidget(nameLabel);
    nameRow->addWidget(ui::label(QStringLiteral("(must match exactly what Windows/CUPS shows)"),
                                 QStringLiteral("fieldHint"), m_thermal),
                       1);
    tl->addLayout(nameRow);
    m_thermalList = printerList(m_thermal, tl, QStringLiteral("thermalPrinterList"));
    auto* manual = ui::lineEdit(QStringLiteral("Or type printer name manually (e.g. EPSON TM-T88VI)"),
                                QStringLiteral("printerNameField"), m_thermal);
    // This edit is not made by field(), so it has to be registered by hand. Without the entry
    // showValues() would not fill it and the read-only pass below would miss it.
    m_fields.append({settings::printerName.key(), manual});
    connect(manual, &QLineEdit::textEdited, this, [this](const QString& t) {
        set(settings::printerName.key(), t);
        fillPrinterLists();
    });
    tl->addWidget(manual);
    tl->addWidget(ui::label(QStringLiteral("Paper Width"), QStringLiteral("fieldLabel"), m_thermal));
    auto* widths = new QHBoxLayout;
    // choice() creates its button as a child of the screen, but adding it to a layout inside
    // m_thermal moves it there. It is then hidden together with that section.
    widths->addWidget(choice(settings::thermalPaperWidth.key(), QStringLiteral("80"), QStringLiteral("80mm (standard)"),
                             QStringLiteral("paperWidth_80")));
    widths->addWidget(choice(settings::thermalPaperWidth.key(), QStringLiteral("58"), QStringLiteral("58mm (narrow)"),
                             QStringLiteral("paperWidth_58")));
    widths->addStretch();
    tl->addLayout(widths);
    auto* drawerBox = new QFrame(m_thermal);
    drawerBox->setObjectName(QStringLiteral("drawerBox"));
    auto* dl = new QVBoxLayout(drawerBox);
    dl->addWidget(
        ui::label(QStringLiteral("💰 Cash Drawer (via printer RJ-11)"), QStringLiteral("drawerTitle"), drawerBox));
    dl->addWidget(note(QStringLiteral("Most cash drawers connect through the RJ-11 port on the thermal printer. The "
                                      "drawer opens automatically when a cash sale is completed by sending an ESC/POS "
                                      "pulse command to the printer."),
                       QStringLiteral("drawerText"), drawerBox));
    m_drawer = new QCheckBox(QStringLiteral("Open cash drawer automatically on each cash sale"), drawerBox);
    m_drawer->setObjectName(QStringLiteral("openDrawerOnSale"));
    connect(m_drawer, &QCheckBox::toggled, this,
            [this](bool on) { set(settings::openDrawerOnSale.key(), settings::openDrawerOnSale.stored(on)); });
    dl->addWidget(m_drawer);
    // For users who may not edit, the test button is not created at all, and neither is the save
    // button further down. The code that uses them therefore tests the pointers first.
    if (m_editable) {
        m_drawerTest =
            ui::button(QStringLiteral("💰 Test Cash Drawer Now"), QStringLiteral("testDrawerButton"), drawerBox);
        m_drawerTest->setProperty("secondary", true);
        connect(m_drawerTest, &QPushButton::clicked, this, &SettingsScreen::testDrawer);
        dl->addWidget(m_drawerTest, 0, Qt::AlignLeft);
    }
    tl->addWidget(drawerBox);
    printer->addWidget(m_thermal);

    m_regular = new QWidget(this);
    auto* rl = new QVBoxLayout(m_regular);
    rl->setContentsMargins(0, 0, 0, 0);
    rl->addWidget(ui::label(QStringLiteral("Printer Name"), QStringLiteral("fieldLabel"), m_regular));
    m_regularList = printerList(m_regular, rl, QStringLiteral("regularPrinterList"));
    rl->addWidget(note(QStringLiteral("The OS print dialog will open each time you print a receipt. You can choose "
                                      "paper size there."),
                       QStringLiteral("regularNote"), m_regular));
    printer->addWidget(m_regular);
    m_pdfNote = note(QStringLiteral("Each receipt and report will be saved as a PDF file to your Downloads folder. No "
                                    "printer required."),
                     QStringLiteral("pdfNote"), this);
    printer->addWidget(m_pdfNote);
    m_noneNote = note(QStringLiteral("Printing is disabled. Sales will complete without printing a receipt."),
                      QStringLiteral("noneNote"), this);
    printer->addWidget(m_noneNote);

    QVBoxLayout* till = section(QStringLiteral("📲 Lipa na M-Pesa (Till / Paybill)"));
    till->addWidget(note(QStringLiteral("Customers pay to this number from their phones; the cashier types the code "
                                        "from their confirmation message. It is printed on receipts."),
                         QStringLiteral("tillIntro"), this));
    auto* kinds = new QHBoxLayout;
    kinds->addWidget(choice(settings::mpesaTillKind.key(), QStringLiteral("till"), QStringLiteral("Buy Goods (Till)"),
                            QStringLiteral("tillKind_till")));
    kinds->addWidget(choice(settings::mpesaTillKind.key(), QStringLiteral("paybill"), QStringLiteral("Paybill"),
                            QStringLiteral("tillKind_paybill")));
    kinds->addStretch();
    till->addLayout(kinds);
    field(till, QStringLiteral("Till / Paybill Number"), settings::mpesaTillNumber.key(),
          QStringLiteral("e.g. 522533"));

    QVBoxLayout* shifts = section(QStringLiteral("Shifts"));
    m_blind = new QCheckBox(QStringLiteral("Blind close: hide the expected cash until the count is confirmed"), this);
    m_blind->setObjectName(QStringLiteral("blindClose"));
    connect(m_blind, &QCheckBox::toggled, this,
            [this](bool on) { set(settings::blindClose.key(), settings::blindClose.stored(on)); });
    shifts->addWidget(m_blind);

    QVBoxLayout* mpesa = section(QStringLiteral("📱 M-Pesa (Daraja STK Push)"));
    mpesa->addWidget(
        note(QStringLiteral("Take the Daraja API credentials (consumer key and secret, shortcode and "
                            "passkey) from Safaricom's developer portal. Use Sandbox while testing and Live "
                            "for real payments."),
             QStringLiteral("mpesaIntro"), this));
    mpesa->addWidget(ui::label(QStringLiteral("Environment"), QStringLiteral("fieldLabel"), this));
    auto* envs = new QHBoxLayout;
    envs->addWidget(choice(settings::mpesaEnvironment.key(), QStringLiteral("sandbox"), QStringLiteral("🧪 Sandbox"),
                           QStringLiteral("mpesaEnv_sandbox")));
    envs->addWidget(choice(settings::mpesaEnvironment.key(), QStringLiteral("live"), QStringLiteral("🚀 Live"),
                           QStringLiteral("mpesaEnv_live")));
    envs->addStretch();
    mpesa->addLayout(envs);
    // This and the fields after it are plain text entries in m_values. The secret and the passkey
    // pass true as the last argument, which masks them on screen only; the map holds the text as
    // typed.
    field(mpesa, QStringLiteral("Consumer Key"), settings::mpesaConsumerKey.key(),
          QStringLiteral("From Daraja portal"));
    field(mpesa, QStringLiteral("Consumer Secret"), settings::mpesaConsumerSecret.key(),
          QStringLiteral("From Daraja portal"), true);
    field(mpesa, QStringLiteral("Shortcode (Paybill / Till)"), settings::mpesaShortcode.key(),
          QStringLiteral("e.g. 174379"));
    field(mpesa, QStringLiteral("Lipa na M-Pesa Passkey"), settings::mpesaPasskey.key(),
          QStringLiteral("From Daraja portal"), true);
    field(mpesa, QStringLiteral("Relay URL"), settings::mpesaRelayUrl.key(), kRelayBase);
    field(mpesa, QStringLiteral("Account Reference"), settings::mpesaAccountRef.key(),
          QStringLiteral("e.g. Kovira POS"))
        ->setMaxLength(12);
    field(mpesa, QStringLiteral("Callback URL"), settings::mpesaCallbackUrl.key(),
          kRelayBase + QStringLiteral("/callback"));
    mpesa->addWidget(note(QStringLiteral("Must be your relay URL + /callback — this is where Safaricom posts payment "
                                         "results."),
                          QStringLiteral("callbackHelp"), this));

    if (m_editable) {
        m_save = ui::button(QStringLiteral("Save Settings"), QStringLiteral("saveSettingsButton"), this);
        m_save->setProperty("primary", true);
        m_save->setEnabled(false); // until the shop's own values are on screen
        connect(m_save, &QPushButton::clicked, this, &SettingsScreen::save);
        page->addWidget(m_save, 0, Qt::AlignLeft);
    }
    auto* footer = ui::label(QStringLiteral("Kovira POS v") + QString::fromUtf8(identity::kVersion),
                             QStringLiteral("settingsVersion"), this);
    footer->setAlignment(Qt::AlignCenter);
    page->addWidget(footer);
    page->addStretch();

    // Text fields become read-only instead of disabled, so their contents can still be selected
    // and copied. The other controls are disabled below, since for them read-only does not exist
    // in the same form.
    if (!m_editable)
        for (const auto& [key, edit] : m_fields)
            edit->setReadOnly(true);
    for (QWidget* w : std::initializer_list<QWidget*>{m_tax, m_inclusive, m_negative, m_blind, m_drawer, m_thermalList,
                                                      m_regularList})
        w->setEnabled(m_editable);
    for (QPushButton* b : m_choices)
        b->setEnabled(m_editable);
    for (QPushButton* b : m_scanButtons)
        b->setEnabled(m_editable);
    // Shows the start-up values at once, so that the right sections are visible while the load is
    // running. load() calls showValues() again with the shop's own settings.
    showValues();
    load();
}

// Also serves the Retry button, so it first hides the message of an earlier failure. loaded() is
// emitted on success and on failure alike; a listener that needs to know which has to look
// elsewhere.
void SettingsScreen::load()
{
    m_failure->hide();
    DataFacade* facade = &m_context.db();
    runAsync(
        this, [facade] { return facade->getSettings(); },
        [this](const Outcome<Settings>& outcome) {
            if (!outcome.ok()) {
                // Saving now would put defaults over the shop's own settings: not until a read works.
                diag::err(QStringLiteral("[Settings] load failed: ") + outcome.error);
                m_failureText->setText(QStringLiteral("Could not load the settings: ") + outcome.error);
                m_failure->show();
                if (m_save)
                    m_save->setEnabled(false);
                emit loaded();
                return;
            }
            // The whole map is replaced, so anything typed before the answer arrived is
            // overwritten by the stored values.
            m_values = *outcome.value;
            // Stays true once set, so a later failed load does not reset it; in that case the
            // disabled button is what stops the user from saving.
            m_loadedOnce = true;
            if (m_save)
                m_save->setEnabled(true);
            showValues();
            emit loaded();
        });
}

QLineEdit* SettingsScreen::field(
    QVBoxLayout* layout, const QString& caption, const QString& key, const QString& placeholder, bool hidden)
{
    // A layout already installed in a container gives that container as parent, so the label and
    // the edit belong to it from the start. Otherwise the screen is the parent.
    QWidget* parent = layout->parentWidget() ? layout->parentWidget() : this;
    layout->addWidget(ui::label(caption, QStringLiteral("fieldLabel"), parent));
    auto* edit = ui::lineEdit(placeholder, QStringLiteral("setting_") + key, parent);
    if (hidden)
        edit->setEchoMode(QLineEdit::Password);
    // textEdited reports typing only, while textChanged would also fire for the setText() in
    // showValues() and send each refresh back into set().
    connect(edit, &QLineEdit::textEdited, this, [this, key](const QString& t) { set(key, t); });
    layout->addWidget(edit);
    // Registration here is what connects the edit to its key: showValues() fills it and the
    // constructor makes it read-only where needed.
    m_fields.append({key, edit});
    return edit;
}

// Makes one button of a group that behaves like radio buttons. No group object exists: buttons
// with the same key belong together, and showValues() marks the one whose value equals the stored
// text. If the stored text matches none of them, none is marked.
QPushButton* SettingsScreen::choice(const QString& key, const QString& value, const QString& text, const QString& name)
{
    auto* b = ui::button(text, name, this);
    b->setProperty("key", key);
    b->setProperty("value", value);
    b->setProperty("methodButton", true);
    connect(b, &QPushButton::clicked, this, [this, key, value] { set(key, value); });
    m_choices << b;
    return b;
}

void SettingsScreen::set(const QString& key, const QString& value)
{
    // The value has to be in the map before showValues() runs, or the widgets would be put back to
    // the old one. Nothing is written to the store here; that waits for save().
    m_values.insert(key, value);
    showValues();
}

// Brings all widgets in line with m_values. It runs after each single change, so it must neither
// disturb the field being typed in nor cause another call to set().
void SettingsScreen::showValues()
{
    // An edit is written only when its text differs. While the user types, the map already holds
    // the same text, so setText() is skipped and the cursor stays where it is.
    for (const auto& [key, edit] : m_fields)
        if (edit->text() != m_values.value(key))
            edit->setText(m_values.value(key));
    for (QPushButton* b : m_choices) {
        b->setProperty("active", m_values.value(b->property("key").toString()) == b->property("value").toString());
        // Changing a dynamic property does not by itself make Qt apply the style sheet again, so
        // the button would keep its old look without this.
        ui::repolish(b);
    }
    // Holds back the toggled signals while the boxes are set from the map. Otherwise a box that
    // changes here would call set() and start a nested pass before the remaining boxes are up to
    // date.
    const QSignalBlocker a(m_tax), b(m_inclusive), c(m_negative), d(m_drawer), e(m_blind);
    m_inclusive->setChecked(settings::pricesIncludeTax.in(m_values));
    m_blind->setChecked(settings::blindClose.in(m_values));
    m_tax->setChecked(settings::taxEnabled.in(m_values));
    // Reads the checkbox, so it has to come after m_tax has been set above.
    m_taxDetails->setVisible(m_tax->isChecked());
    m_negative->setChecked(settings::allowNegativeStock.in(m_values));
    m_drawer->setChecked(settings::openDrawerOnSale.in(m_values));
    // The type picks the one part shown below the cards. With "regular", for example, the regular
    // list is visible and the thermal section and both notes are hidden.
    const QString type = settings::printerType.text(m_values);
    m_thermal->setVisible(type == QLatin1String("thermal"));
    m_regular->setVisible(type == QLatin1String("regular"));
    m_pdfNote->setVisible(type == QLatin1String("pdf"));
    m_noneNote->setVisible(type == QLatin1String("none"));
    // The test needs a printer name, and one made only of spaces does not count. As each keystroke
    // ends up here, the button follows the typing.
    if (m_drawerTest)
        m_drawerTest->setEnabled(!settings::printerName.text(m_values).trimmed().isEmpty());
    fillPrinterLists();
}

void SettingsScreen::fillPrinterLists()
{
    // Both lists are rebuilt from m_printers and the stored name. With a scan result of "HP" and a
    // stored name "TM-T88", each list holds its first entry, then "HP", then "TM-T88 (manual)" at
    // index 2, which is the one selected.
    const QString stored = settings::printerName.text(m_values);
    for (QComboBox* list : {m_thermalList, m_regularList}) {
        const QSignalBlocker block(list);
        list->clear();
        list->addItem(list == m_thermalList ? QStringLiteral("— select a printer —")
                                            : QStringLiteral("— use system default —"),
                      QString());
        for (const QString& p : m_printers)
            list->addItem(p, p);
        // A name the last scan did not find stays selectable.
        if (!stored.isEmpty() && !m_printers.contains(stored))
            list->addItem(stored + QStringLiteral(" (manual)"), stored);
        // findData gives -1 for a name that is not in the list; qMax turns that into entry 0, so
        // the list does not end up without a selection.
        list->setCurrentIndex(qMax(0, list->findData(stored)));
    }
}

void SettingsScreen::scanPrinters()
{
    // Both Scan buttons share one scan and one result, so m_scanning covers them together and both
    // show "Scanning…" whichever was pressed.
    if (m_scanning)
        return;
    m_scanning = true;
    for (QPushButton* b : m_scanButtons) {
        b->setEnabled(false);
        b->setText(QStringLiteral("Scanning…"));
    }
    PrintService* printing = &m_context.printing();
    runAsync(
        this, [printing] { return printing->listPrinters(); },
        [this](const Outcome<QStringList>& outcome) {
            m_scanning = false;
            for (QPushButton* b : m_scanButtons) {
                b->setEnabled(m_editable);
                b->setText(QStringLiteral("Scan"));
            }
            // A failed scan gives an empty list and so clears earlier results. The stored printer
            // name is untouched, and fillPrinterLists() still offers it as a manual entry.
            m_printers = outcome.value.value_or(QStringList());
            // A failure and an empty result are told apart: the first is reported as an error, the
            // second as a hint to check the printer.
            if (!outcome.ok())
                m_context.show(QStringLiteral("Could not list printers: "), {outcome.error, outcome.kind});
            else if (m_printers.isEmpty())
                m_context.toast(QStringLiteral("No printers found. Make sure your printer is connected and installed."),
                                QStringLiteral("warning"));
            fillPrinterLists();
        });
}

void SettingsScreen::testDrawer()
{
    if (!m_editable)
        return;
    // Takes the name and the paper width from the screen, so a printer can be tried before it is
    // saved. The type is fixed to thermal and the drawer option to on, whatever the checkbox says.
    // The worker gets a copy, so further typing does not affect a running test.
    const PrinterSettings printer{QStringLiteral("thermal"), settings::printerName.text(m_values),
                                  settings::thermalPaperWidth.text(m_values), settings::openDrawerOnSale.stored(true)};
    PrintService* printing = &m_context.printing();
    runAsync(
        this,
        [printing, printer] {
            printing->openCashDrawer(printer);
            // Only fills Outcome<bool>; the callback looks at outcome.ok() and not at this value.
            return true;
        },
        [this](const Outcome<bool>& outcome) {
            if (outcome.ok()) {
                // The drawer opened without a sale: who did it belongs in the trail.
                m_context.admin().audit.log(AuditEntry{m_context.user().userId, QStringLiteral("drawer:test"),
                                                       QStringLiteral("drawer"), std::nullopt,
                                                       QStringLiteral("Opened the cash drawer to test it")});
                m_context.toast(QStringLiteral("Cash drawer pulse sent!"), QStringLiteral("success"));
            } else
                m_context.toast(QStringLiteral("Drawer test failed: ") + outcome.error, QStringLiteral("error"));
        });
}

// Writes to the store in three steps: check the numbers on a copy, save the copy, then take it
// over as m_values. If one of the first two fails, the screen keeps what the user typed.
void SettingsScreen::save()
{
    if (!m_editable || !m_loadedOnce)
        return; // never the start-up defaults over the shop's own values
    // Numbers are read the way people type them ("1,000" is a thousand) and stored plainly, so
    // every reader takes them as meant; an empty one falls back at the reader.
    Settings toSave = m_values;
    // Key, caption for the error message, and whether the number must be whole. A setting not
    // listed here is saved as typed, without a number check.
    const QList<std::tuple<QString, QString, bool>> numbers = {
        {settings::taxRate.key(), QStringLiteral("Tax Rate (%)"), false},
        {settings::taxRateE.key(), QStringLiteral("Reduced Rate, class E (%)"), false},
        {settings::lowStockThreshold.key(), QStringLiteral("Low Stock Threshold"), true}};
    for (const auto& [key, caption, whole] : numbers) {
        const QString text = m_values.value(key).trimmed();
        if (text.isEmpty())
            continue;
        const amounts::Reading r = amounts::read(text, amounts::Rule{false, 0, false, whole});
        // The first number that cannot be read ends the save with its caption in the message, so
        // none of the settings is written, not even those already checked.
        if (!r.ok() || !r.value) {
            m_context.toast(QStringLiteral("Could not save settings: %1: %2").arg(caption, r.error),
                            QStringLiteral("error"));
            return;
        }
        // Whole numbers are written without a decimal part, so "1,000" is stored as "1000". For
        // the rates 12 significant digits are kept and trailing zeros dropped: "16.50" becomes
        // "16.5". The default of six digits would round longer values.
        toSave.insert(key, whole ? QString::number(qint64(*r.value)) : QString::number(*r.value, 'g', 12));
    }
    const qint64 user = m_context.user().userId;
    // The lambda sends the whole map, not just the changed keys. A false result from guard means
    // the save did not go through, so the success message and the refresh are skipped.
    if (!m_context.guard(QStringLiteral("Could not save settings: "),
                         [&] { m_context.admin().settings.saveSettings(user, toSave); }))
        return;
    // Shows the numbers as they were stored, so a field with "1,000" now reads "1000".
    m_values = toSave;
    showValues();
    m_context.toast(QStringLiteral("Settings saved"), QStringLiteral("success"));
    m_context.onRefresh(); // the business name, currency, tax and printer take effect at once
}

} // namespace kovira
