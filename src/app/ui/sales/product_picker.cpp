#include "app/ui/sales/product_picker.h"

#include "app/shell/async.h"
#include "app/ui/sales/product_grid.h"
#include "app/ui/widgets/widgets.h"

#include <QFrame>
#include <QLineEdit>
#include <QListView>
#include <QScrollArea>
#include <QVBoxLayout>

namespace kovira {

ProductPicker::ProductPicker(Loader loader,
                             const QList<Category>& categories,
                             std::function<QString(const QVariant&)> money,
                             bool allowNegativeStock,
                             QWidget* parent)
    : QWidget(parent), m_loader(std::move(loader))
{
    setObjectName(QStringLiteral("productPicker"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_top = new QHBoxLayout;
    m_search = new QLineEdit(this);
    m_search->setObjectName(QStringLiteral("posSearch"));
    m_search->setPlaceholderText(QStringLiteral("Search name, scan barcode, or type SKU…  [/]"));
    m_search->setClearButtonEnabled(true);
    m_search->setMinimumWidth(160);
    m_top->addWidget(m_search, 1);
    layout->addLayout(m_top);

    auto* pillsBox = new QWidget(this);
    m_pills = new QHBoxLayout(pillsBox);
    m_pills->setContentsMargins(0, 0, 0, 0);
    auto addPill = [this, pillsBox](const QString& text, std::optional<qint64> id) {
        // "&&": a category named "Airtime & Cards" shows its "&", not an underlined letter.
        auto* pill = ui::button(QString(text).replace(u'&', QStringLiteral("&&")),
                                id ? QStringLiteral("posPill_%1").arg(*id) : QStringLiteral("posPill_all"), pillsBox);
        pill->setProperty("pill", true);
        pill->setProperty("active", !id);
        connect(pill, &QPushButton::clicked, this, [this, id] { choose(id); });
        m_pills->addWidget(pill);
    };
    addPill(QStringLiteral("⚡ All"), std::nullopt);
    for (const Category& c : categories)
        addPill((c.icon.isEmpty() ? QStringLiteral("📦") : c.icon) + u' ' + c.name, c.id);
    m_pills->addStretch();
    auto* pillsScroll = new QScrollArea(this);
    pillsScroll->setObjectName(QStringLiteral("pillsScroll"));
    pillsScroll->setWidget(pillsBox);
    pillsScroll->setWidgetResizable(true);
    pillsScroll->setFrameShape(QFrame::NoFrame);
    pillsScroll->setFixedHeight(52);
    pillsScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    layout->addWidget(pillsScroll);

    m_model = new ProductGridModel(this);
    m_model->setAllowNegativeStock(allowNegativeStock);
    m_grid = new QListView(this);
    m_grid->setObjectName(QStringLiteral("productGrid"));
    m_grid->setModel(m_model);
    m_grid->setItemDelegate(new ProductCardDelegate(std::move(money), m_grid));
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
    layout->addWidget(m_grid, 1);
    m_empty = ui::label(QString(), QStringLiteral("gridEmpty"), this);
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->hide();
    layout->addWidget(m_empty, 1);

    connect(m_search, &QLineEdit::textChanged, this, &ProductPicker::reload);
    auto tapped = [this](const QModelIndex& index) {
        const Product p = index.data(ProductGridModel::ProductRole).value<Product>();
        if (!m_model->isOutOfStock(p))
            emit productClicked(p);
    };
    connect(m_grid, &QListView::clicked, this, tapped);
    // A second quick tap arrives as a double-click, without its own click: it is a second unit.
    connect(m_grid, &QListView::doubleClicked, this, tapped);
    reload();
}

const QList<Product>& ProductPicker::listing() const
{
    return m_model->products();
}

void ProductPicker::setCartQuantities(const QHash<qint64, qint64>& quantities)
{
    m_model->setCartQuantities(quantities);
}

void ProductPicker::choose(std::optional<qint64> category)
{
    m_category = category;
    const QString active = category ? QStringLiteral("posPill_%1").arg(*category) : QStringLiteral("posPill_all");
    for (QPushButton* b : findChildren<QPushButton*>())
        if (b->property("pill").toBool()) {
            b->setProperty("active", b->objectName() == active);
            ui::repolish(b);
        }
    reload();
    emit categoryChosen();
}

void ProductPicker::reload()
{
    const quint64 generation = ++m_generation;
    m_loading = true;
    ProductFilter filter;
    filter.category_id = m_category;
    filter.search = m_search->text();
    runAsync(
        this, [loader = m_loader, filter] { return loader(filter); },
        [this, generation, filter](const Outcome<QList<Product>>& outcome) {
            if (generation != m_generation)
                return; // a newer query was issued: this answer is stale
            m_loading = false;
            if (!outcome.ok()) {
                // Not "no products": the cashier must see that the list could not be read.
                m_model->setProducts({});
                m_grid->hide();
                m_empty->show();
                m_empty->setText(QStringLiteral("⚠\nCould not load products: ") + outcome.error);
                emit loadFailed(outcome.error);
                emit listingLoaded();
                return;
            }
            m_model->setProducts(*outcome.value);
            const bool empty = m_model->rowCount() == 0;
            m_grid->setVisible(!empty);
            m_empty->setVisible(empty);
            m_empty->setText(QStringLiteral("🔍\nNo products found") +
                             (filter.search.isEmpty() ? QString() : QStringLiteral(" for \"%1\"").arg(filter.search)));
            emit listingLoaded();
        });
}

} // namespace kovira
