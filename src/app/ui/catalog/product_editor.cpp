/*
 * Builds the form for adding a product or, when one is passed in, editing it. The constructor
 * makes the fields, fills them, connects the buttons and opens the dialog, so creating the object
 * is enough to show it. The amount fields have an AmountInput each in m_numbers, and these
 * together decide whether Save is enabled. save() checks the form again and hands the catalogue
 * service either a NewProduct or a map of changes. It closes the editor and emits saved() only
 * once that has succeeded; a scanned barcode comes in through takeScannedBarcode().
 */
#include "app/ui/catalog/product_editor.h"

#include "app/common/amounts.h"
#include "app/common/vat.h"
#include "app/ui/widgets/amount_input.h"
#include "app/ui/widgets/form_helpers.h"

#include "app/catalog/catalog_service.h"
#include "app/catalog/csv.h"
#include "app/catalog/sku.h"
#include "app/services/app_services.h"
#include "app/services/data_facade.h"
#include "app/ui/widgets/screen_context.h"
#include "app/ui/widgets/widgets.h"
#include "host/error.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLineEdit>
#include <QTimer>

namespace kovira {

namespace {

QLineEdit* edit(const QString& placeholder, const QString& name, QWidget* parent)
{
    auto* e = new QLineEdit(parent);
    e->setPlaceholderText(placeholder);
    e->setObjectName(name);
    return e;
}

// Fifteen significant digits keep a price readable and whole: 19.99 gives "19.99", without the
// stray digits of its binary form. The default of six would show 1234567.89 as "1.23457e+06".
QString plainNumber(double v)
{
    return QString::number(v, 'g', 15);
}

} // namespace

ProductEditor::ProductEditor(ScreenContext& context,
                             const QList<Category>& categories,
                             const std::optional<Product>& product)
    : ModalDialog(&context.overlays(), product ? QStringLiteral("Edit Product") : QStringLiteral("Add New Product")),
      m_context(context), m_product(product)
{
    setObjectName(QStringLiteral("productEditor"));
    QWidget* b = body();
    auto* grid = new QGridLayout;
    grid->setVerticalSpacing(4);
    int row = 0;
    // Puts caption, input, problem text and hint in one grid cell. row is captured by reference,
    // so a call uses its value at that moment, and each ++row below moves the following fields
    // down. The stretch keeps the content at the top when the neighbouring cell is taller.
    auto field = [&](const QString& caption, QWidget* input, int col, int span = 1, const QString& hint = {},
                     QWidget* problem = nullptr) {
        auto* box = new QVBoxLayout;
        box->addWidget(ui::label(caption, QStringLiteral("fieldLabel"), b));
        box->addWidget(input);
        if (problem)
            box->addWidget(problem);
        if (!hint.isEmpty())
            box->addWidget(ui::label(hint, QStringLiteral("fieldHint"), b));
        box->addStretch();
        grid->addLayout(box, row, col, 1, span);
    };

    m_name = edit(QStringLiteral("e.g. Coca Cola 500ml"), QStringLiteral("productNameField"), b);
    field(QStringLiteral("Product Name *"), m_name, 0, 2);
    ++row;

    auto* skuRow = new QWidget(b);
    auto* sl = new QHBoxLayout(skuRow);
    sl->setContentsMargins(0, 0, 0, 0);
    m_sku = edit(QStringLiteral("Auto if blank"), QStringLiteral("skuField"), skuRow);
    auto* autoSku = ui::button(QStringLiteral("Auto"), QStringLiteral("autoSkuButton"), skuRow);
    autoSku->setToolTip(QStringLiteral("Auto-generate SKU from product name"));
    autoSku->setProperty("secondary", true);
    sl->addWidget(m_sku, 1);
    sl->addWidget(autoSku);
    field(QStringLiteral("SKU"), skuRow, 0, 2, QStringLiteral("Leave blank to auto-generate on save"));
    ++row;

    m_price = edit(QStringLiteral("0.00"), QStringLiteral("sellingPriceField"), b);
    m_cost = edit(QStringLiteral("0.00"), QStringLiteral("costPriceField"), b);
    auto* priceProblem = ui::fieldError(QStringLiteral("sellingPriceProblem"), b);
    auto* costProblem = ui::fieldError(QStringLiteral("costPriceProblem"), b);
    m_numbers << new AmountInput(m_price, priceProblem, amounts::Rule{true, 0})
              << new AmountInput(m_cost, costProblem, amounts::Rule{false, 0});
    field(QStringLiteral("Selling Price *"), m_price, 0, 1, {}, priceProblem);
    // Cost prices are for those who may see costs; the others leave them as they are.
    const bool costs = m_context.can(QStringLiteral("reports:view_costs"));
    if (costs)
        field(QStringLiteral("Cost Price"), m_cost, 1, 1, {}, costProblem);
    else {
        // The field exists for everyone, since m_numbers and save() read it. Here it is in no
        // layout, so it has to be hidden, or it would lie over the form's corner.
        m_cost->hide();
        costProblem->hide();
    }
    ++row;

    m_category = new QComboBox(b);
    m_category->setObjectName(QStringLiteral("categoryField"));
    // The id is kept as item data; save() reads that and not the text with its icon.
    for (const Category& c : inDisplayOrder(categories))
        m_category->addItem((c.icon.isEmpty() ? QStringLiteral("📦") : c.icon) + u' ' + c.name, c.id);
    m_unit = new QComboBox(b);
    m_unit->setObjectName(QStringLiteral("unitField"));
    m_unit->addItems(kProductUnits);
    field(QStringLiteral("Category"), m_category, 0);
    field(QStringLiteral("Unit"), m_unit, 1);
    ++row;

    // The tax authority's classes; the rates are the shop's settings.
    m_taxClass = new QComboBox(b);
    m_taxClass->setObjectName(QStringLiteral("taxClassField"));
    Settings shop;
    // If reading fails, guard() reports it and the list is still built, from a default Settings.
    m_context.guard(QStringLiteral("Could not read the tax rates: "), [&] { shop = m_context.db().getSettings(); });
    for (const QString& c : vat::classes()) {
        // A rate of 7.5 adds " (7.5%)" to the entry; a zero rate adds nothing.
        const double rate = vat::rate(c, shop);
        m_taxClass->addItem(QStringLiteral("%1 — %2%3")
                                .arg(c, vat::className(c), rate > 0 ? QStringLiteral(" (%1%)").arg(rate) : QString()),
                            c);
    }
    m_taxClass->setCurrentIndex(m_taxClass->findData(QString::fromLatin1(vat::kStandard)));
    field(QStringLiteral("Tax Class"), m_taxClass, 0);
    ++row;

    // Only a new product has this field. save() reads m_openingStock under the same condition, so
    // the two must stay in step. When editing, the barcode takes the free space and spans both
    // columns.
    if (!product) {
        m_openingStock = edit(QStringLiteral("0"), QStringLiteral("openingStockField"), b);
        auto* stockProblem = ui::fieldError(QStringLiteral("openingStockProblem"), b);
        m_numbers << new AmountInput(m_openingStock, stockProblem, amounts::Rule{false, 0, false, true});
        field(QStringLiteral("Opening Stock"), m_openingStock, 0, 1, {}, stockProblem);
    }
    m_barcode = edit(QStringLiteral("Scan or type barcode"), QStringLiteral("barcodeField"), b);
    field(QStringLiteral("Barcode (optional)"), m_barcode, product ? 0 : 1, product ? 2 : 1,
          QStringLiteral("— point your scanner at the product to fill automatically"));
    ++row;

    m_favorite = new QCheckBox(QStringLiteral("Mark as Favorite"), b);
    m_favorite->setObjectName(QStringLiteral("favoriteField"));
    m_track = new QCheckBox(QStringLiteral("Track Inventory"), b);
    m_track->setObjectName(QStringLiteral("trackField"));
    m_track->setChecked(true);
    grid->addWidget(m_favorite, row, 0);
    grid->addWidget(m_track, row, 1);
    bodyLayout()->addLayout(grid);

    auto* cancel = ui::button(QStringLiteral("Cancel"), QStringLiteral("cancelButton"), this);
    cancel->setProperty("secondary", true);
    m_save = ui::button(product ? QStringLiteral("Save Changes") : QStringLiteral("Add Product"),
                        QStringLiteral("saveProductButton"), this);
    m_save->setProperty("primary", true);
    footer()->addWidget(cancel);
    footer()->addWidget(m_save);

    if (product) {
        m_name->setText(product->name);
        m_sku->setText(product->sku);
        m_price->setText(plainNumber(product->selling_price));
        m_cost->setText(plainNumber(product->cost_price));
        const int c = product->category_id ? m_category->findData(*product->category_id) : -1;
        if (c >= 0)
            m_category->setCurrentIndex(c);
        // A unit from outside the list (a CSV "bottle") is kept, not replaced on saving.
        if (m_unit->findText(product->unit) < 0 && !product->unit.isEmpty())
            m_unit->addItem(product->unit);
        // Looked up again, as the unit may just have been added. findText() minds case by default,
        // so a stored "KG" counts as missing beside "kg" and gets its own entry.
        const int u = m_unit->findText(product->unit);
        if (u >= 0)
            m_unit->setCurrentIndex(u);
        m_barcode->setText(product->barcode);
        if (const int t = m_taxClass->findData(product->tax_class); t >= 0)
            m_taxClass->setCurrentIndex(t);
        m_favorite->setChecked(product->is_favorite);
        m_track->setChecked(product->track_inventory);
    }

    // Replaces whatever SKU is in the field. save() generates one from the name in the same way
    // when the field is blank.
    connect(autoSku, &QPushButton::clicked, this, [this] {
        if (m_name->text().trimmed().isEmpty()) {
            m_context.toast(QStringLiteral("Enter a product name first"), QStringLiteral("warning"));
            return;
        }
        m_sku->setText(sku::generate(m_name->text()));
    });
    connect(cancel, &QPushButton::clicked, this, &QWidget::close);
    connect(this, &ModalDialog::closeRequested, this, &QWidget::close);
    connect(m_save, &QPushButton::clicked, this, &ProductEditor::save);
    // A change in one field checks them all, so that correcting the cost does not enable Save
    // while the price is still wrong.
    for (AmountInput* input : m_numbers)
        connect(input, &AmountInput::changed, this, [this] {
            bool ok = true;
            for (const AmountInput* n : m_numbers)
                ok = ok && n->acceptable();
            m_save->setEnabled(ok);
        });
    open();
    m_name->setFocus();
}

void ProductEditor::takeScannedBarcode(const QString& code)
{
    m_barcode->setText(code);
    // The field is the timer's context object, so if the editor is destroyed within the 50 ms the
    // call is dropped.
    QTimer::singleShot(50, m_barcode, qOverload<>(&QWidget::setFocus));
    m_context.toast(QStringLiteral("Barcode scanned: ") + code, QStringLiteral("success"));
}

void ProductEditor::save()
{
    const QString name = m_name->text();
    if (name.trimmed().isEmpty()) {
        m_context.toast(QStringLiteral("Product name is required"), QStringLiteral("error"));
        return;
    }
    // Checked before the loop below, which returns without a toast, so that an empty price is
    // named to the user.
    if (m_price->text().isEmpty()) {
        m_context.toast(QStringLiteral("Selling price is required"), QStringLiteral("error"));
        return;
    }
    for (const AmountInput* n : m_numbers)
        if (!n->acceptable())
            return; // the field says why; Save is disabled meanwhile
    // This holds for edits too: clearing the SKU of an existing product gives it a newly generated
    // one. A typed SKU loses its outer spaces, " TEA-1 " becoming "TEA-1".
    const QString skuText = m_sku->text().trimmed().isEmpty() ? sku::generate(name) : m_sku->text().trimmed();
    // By now the amounts have passed their AmountInput checks, so the 0 stands for a field left
    // blank, such as an optional cost.
    const double price = amounts::parse(m_price->text()).value_or(0);
    const double cost = amounts::parse(m_cost->text()).value_or(0);
    // An empty category list has no current data, which would read as 0, so id 1 is used instead.
    const qint64 category = m_category->count() ? m_category->currentData().toLongLong() : 1;
    CatalogService& catalog = m_context.catalog();
    const qint64 actor = m_context.user().userId;
    // The success toasts stand inside the guarded block after the service call, so a call that
    // fails skips them and goes to the second lambda.
    const bool stored = ui::guarded(
        QStringLiteral("product save"),
        [&] {
            if (!m_product) {
                NewProduct p;
                p.name = name;
                p.sku = skuText;
                p.selling_price = price;
                p.cost_price = cost;
                p.category_id = category;
                p.unit = m_unit->currentText();
                p.tax_class = m_taxClass->currentData().toString();
                p.barcode = m_barcode->text();
                p.is_favorite = m_favorite->isChecked();
                p.track_inventory = m_track->isChecked();
                p.opening_stock = qint64(amounts::parse(m_openingStock->text()).value_or(0));
                catalog.addProduct(actor, p);
                m_context.toast(QStringLiteral("Product added successfully"), QStringLiteral("success"));
            } else {
                QVariantMap changes{{QStringLiteral("name"), name},
                                    {QStringLiteral("sku"), skuText},
                                    {QStringLiteral("barcode"), m_barcode->text()},
                                    {QStringLiteral("category_id"), category},
                                    {QStringLiteral("selling_price"), price},
                                    {QStringLiteral("unit"), m_unit->currentText()},
                                    {QStringLiteral("tax_class"), m_taxClass->currentData().toString()},
                                    {QStringLiteral("is_favorite"), m_favorite->isChecked() ? 1 : 0},
                                    {QStringLiteral("track_inventory"), m_track->isChecked() ? 1 : 0}};
                // Without this permission the key is left out, so the update carries no cost at
                // all instead of the hidden field's value.
                if (m_context.can(QStringLiteral("reports:view_costs")))
                    changes.insert(QStringLiteral("cost_price"), cost);
                catalog.updateProduct(actor, m_product->id, changes);
                m_context.toast(QStringLiteral("Product updated"), QStringLiteral("success"));
            }
        },
        [&](const ui::Failure& f) {
            // A conflict alone does not prove that the SKU is taken, so the message must name
            // products.sku as well; this depends on the wording of the error. Other failures get
            // the general text and the tone that ui::Failure gives them.
            const bool taken = f.kind == ErrorKind::Conflict && f.message.contains(QStringLiteral("products.sku"));
            m_context.toast(taken ? QStringLiteral("SKU \"%1\" is already used by another product").arg(skuText)
                                  : QStringLiteral("Could not save the product: ") + f.words(),
                            taken ? QStringLiteral("warning") : f.tone());
        });
    if (!stored)
        return; // the editor keeps what was typed
    // saved() comes after close(), so its listeners run with the editor already closed. The object
    // has to outlive close() for that.
    close();
    emit saved();
}

} // namespace kovira
