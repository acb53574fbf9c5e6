/*
 * Shows the searchable product listing and keeps it in step with the search box and the chosen
 * category. Typing restarts a timer, while a pill reloads at once; both end in fetchPage, which
 * runs the loader through runAsync and puts the answer in the model. Starting a new listing raises
 * m_generation and sets the former query's cancel flag, and an answer carrying an older generation
 * is dropped. m_shown remembers which filter the displayed rows belong to, which decides whether a
 * search can be skipped, where paging continues and when callbacks queued by whenCurrent may run.
 */
#include "app/ui/sales/product_picker.h"

#include "app/common/async.h"
#include "app/ui/sales/product_grid.h"
#include "app/ui/widgets/widgets.h"

#include <QFrame>
#include <QLineEdit>
#include <QListView>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace kovira {

namespace {

// Compares the two fields that currentFilter() fills in. A further field that affects the listing
// has to be added here too, or a change to it would look like the same listing.
bool sameFilter(const ProductFilter& a, const ProductFilter& b)
{
    return a.category_id == b.category_id && a.search == b.search;
}

} // namespace

ProductPicker::ProductPicker(PageLoader loader,
                             Refresher refresher,
                             const QList<Category>& categories,
                             std::function<QString(const QVariant&)> money,
                             bool allowNegativeStock,
                             QWidget* parent)
    : QWidget(parent), m_loader(std::move(loader)), m_refresher(std::move(refresher))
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
        // "pill" marks the buttons choose() may restyle, because findChildren also finds other
        // buttons inside the picker, such as those placed in topRow(). "All" has no id and starts
        // active, matching the empty m_category.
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
    // The view does not take ownership of its delegate, so the grid is given as its parent to have
    // it deleted along with the grid.
    m_grid->setItemDelegate(new ProductCardDelegate(std::move(money), m_grid));
    m_grid->setViewMode(QListView::IconMode);
    // Holds because the delegate's sizeHint is the same for every card; the view can then measure
    // one item instead of the whole listing.
    m_grid->setUniformItemSizes(true);
    m_grid->setResizeMode(QListView::Adjust);
    m_grid->setMovement(QListView::Static);
    // Cards are laid out 400 at a time, with control going back to the event loop between batches.
    m_grid->setLayoutMode(QListView::Batched);
    m_grid->setBatchSize(400);
    m_grid->setSelectionMode(QAbstractItemView::NoSelection);
    m_grid->setFocusPolicy(Qt::NoFocus);
    m_grid->setMouseTracking(true);
    m_grid->setSpacing(0);
    layout->addWidget(m_grid, 1);
    // Has the same stretch as the grid and takes its place: a finished first page shows one and
    // hides the other.
    m_empty = ui::label(QString(), QStringLiteral("gridEmpty"), this);
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->hide();
    layout->addWidget(m_empty, 1);

    // Searching waits for a pause in typing: a scanner's burst of digits starts no search at
    // all, and a person's typing one search when they stop.
    m_typingPause = new QTimer(this);
    m_typingPause->setSingleShot(true);
    m_typingPause->setInterval(kTypingPauseMs);
    connect(m_typingPause, &QTimer::timeout, this, &ProductPicker::searchChanged);
    // start() on a running timer begins the interval again, so the search comes 150 ms after the
    // last change, not after the first.
    connect(m_search, &QLineEdit::textChanged, m_typingPause, qOverload<>(&QTimer::start));
    connect(m_model, &ProductGridModel::moreWanted, this, [this] { fetchPage(false); });
    auto tapped = [this](const QModelIndex& index) {
        const Product p = index.data(ProductGridModel::ProductRole).value<Product>();
        if (!m_model->isOutOfStock(p))
            emit productClicked(p);
    };
    connect(m_grid, &QListView::clicked, this, tapped);
    // A second quick tap arrives as a double-click, without its own click: it is a second unit.
    connect(m_grid, &QListView::doubleClicked, this, tapped);
    // Comes last because it stops the timer and reads the search box, which must both exist by
    // then.
    reload();
}

ProductPicker::~ProductPicker()
{
    if (m_cancel)
        m_cancel->store(true); // a query still running stops; its answer has nowhere to go
}

const QList<Product>& ProductPicker::listing() const
{
    return m_model->products();
}

void ProductPicker::setCartQuantities(const QHash<qint64, qint64>& quantities)
{
    m_model->setCartQuantities(quantities);
}

ProductFilter ProductPicker::currentFilter() const
{
    ProductFilter filter;
    filter.category_id = m_category;
    filter.search = m_search->text();
    return filter;
}

// Restyles the pills by object name, so the names built here must match those given in the
// constructor. Style sheets do not notice a changed property on their own, hence the repolish.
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

void ProductPicker::searchChanged()
{
    // Text that came and went (a scan cleared after its Enter) needs no new listing.
    if (m_shown && sameFilter(*m_shown, currentFilter()) && !m_loading)
        return;
    reload();
}

void ProductPicker::reload()
{
    m_typingPause->stop();
    fetchPage(true);
}

// Runs `then` at once, before returning, if the listing is already current; otherwise it waits in
// m_waiting. A first page already loading for the present text is simply awaited, while a pending
// typing pause is cut short by reload().
void ProductPicker::whenCurrent(std::function<void()> then)
{
    if (!m_loading && m_shown && sameFilter(*m_shown, currentFilter()) && !m_typingPause->isActive()) {
        then();
        return;
    }
    m_waiting.push_back(std::move(then));
    if (m_typingPause->isActive() || !m_loading)
        reload();
}

void ProductPicker::fetchPage(bool first)
{
    // Later pages follow the filter of the listing on display, not the search box, which may
    // already hold newer text.
    const ProductFilter filter = first ? currentFilter() : m_shown.value_or(currentFilter());
    std::optional<PageKey> after;
    if (!first && !listing().isEmpty())
        after = PageKey{listing().last().name, listing().last().id};
    if (first) {
        // The older search's query stops where it is.
        if (m_cancel)
            m_cancel->store(true);
        // A new flag for each listing, as the old one stays true for the query it stopped.
        // Follow-on pages share the flag and generation of their listing. The job holds its own
        // shared pointer, so the flag outlives the picker if need be.
        m_cancel = std::make_shared<std::atomic<bool>>(false);
        ++m_generation;
        m_loading = true;
    }
    const quint64 generation = m_generation;
    std::shared_ptr<std::atomic<bool>> cancel = m_cancel;
    runAsync(
        this,
        [loader = m_loader, filter, after, cancel] {
            // With 120 to a page, 121 are asked for. Getting 121 means more follow, and the extra
            // row is dropped to come back as the first of the next page; 120 or fewer means the
            // end.
            return loader(filter, after, kPageSize + 1, cancel.get()); // one more tells whether more follow
        },
        [this, generation, filter, first](const Outcome<QList<Product>>& outcome) {
            if (generation != m_generation)
                return; // a newer query was issued: this answer is stale
            QList<Product> rows = outcome.value.value_or(QList<Product>());
            const bool more = rows.size() > kPageSize;
            if (more)
                rows.removeLast();
            if (!first) {
                m_model->appendProducts(rows, more && outcome.ok());
                return;
            }
            m_loading = false;
            // Recorded after a failure as well, so queued callbacks may run against an empty
            // listing and should not count on finding rows.
            m_shown = filter;
            if (!outcome.ok()) {
                // Not "no products": the cashier must see that the list could not be read.
                m_model->setProducts({});
                m_grid->hide();
                m_empty->show();
                m_empty->setText(QStringLiteral("⚠\nCould not load products: ") + outcome.error);
                emit loadFailed(outcome.error);
            } else {
                m_model->setProducts(rows, more);
                const bool empty = m_model->rowCount() == 0;
                m_grid->setVisible(!empty);
                m_empty->setVisible(empty);
                m_empty->setText(
                    QStringLiteral("🔍\nNo products found") +
                    (filter.search.isEmpty() ? QString() : QStringLiteral(" for \"%1\"").arg(filter.search)));
            }
            emit listingLoaded();
            // Checked after listingLoaded, since a slot may have changed the text or category. If
            // the answer is no longer for the present filter, the callbacks stay queued for a
            // later first page.
            if (sameFilter(filter, currentFilter()) && !m_typingPause->isActive()) {
                // The queue is emptied before anything runs, so a callback that calls whenCurrent
                // again adds to a new queue and not to the vector being walked.
                const std::vector<std::function<void()>> waiting = std::exchange(m_waiting, {});
                for (const auto& then : waiting)
                    then();
            }
        });
}

// Leaves the generation alone, so it neither cancels nor outdates a listing being read. Its own
// answer is dropped if a new listing has started meanwhile, and a failed read leaves the cards as
// they were.
void ProductPicker::refreshProducts(const QList<qint64>& ids)
{
    if (ids.isEmpty())
        return;
    const quint64 generation = m_generation;
    runAsync(
        this, [refresher = m_refresher, ids] { return refresher(ids); },
        [this, generation](const Outcome<QList<Product>>& outcome) {
            if (generation == m_generation && outcome.ok())
                m_model->refreshProducts(*outcome.value);
        });
}

} // namespace kovira
