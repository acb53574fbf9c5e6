/*
 * Shows stock levels in a table with banners and totals, and corrects a product's quantity in a
 * dialog. reload() cancels the load before it, reads the first page on a worker, hands it to
 * InventoryModel and then starts a second read for the totals, which showFigures() puts on screen.
 * When the view wants more rows, the model emits moreWanted, the screen's fetchMore() reads the
 * next page and appendRows() takes it in. m_generation ties these steps together: an answer whose
 * generation is no longer current is dropped.
 */
#include "app/ui/catalog/inventory_screen.h"
#include "app/common/setting_keys.h"

#include "app/common/amounts.h"
#include "app/ui/widgets/amount_input.h"
#include "app/ui/widgets/form_helpers.h"

#include "app/catalog/catalog_service.h"
#include "app/catalog/csv.h"
#include "app/common/async.h"
#include "app/services/app_services.h"
#include "app/ui/widgets/badge_delegate.h"
#include "app/ui/widgets/modal_dialog.h"
#include "app/ui/widgets/screen_context.h"
#include "app/ui/widgets/widgets.h"

#include <QComboBox>
#include <QFrame>
#include <QHeaderView>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

namespace kovira {

InventoryModel::InventoryModel(std::function<QString(const QVariant&)> money, bool withActions, QObject* parent)
    : QAbstractTableModel(parent), m_withActions(withActions), m_money(std::move(money))
{
}

// Replaces the whole list inside a model reset, so that views forget their old indexes. The
// threshold arrives with the rows because data() works out a row's status from both, and new rows
// must not be painted against an old threshold.
void InventoryModel::setRows(QList<Product> rows, int threshold, bool more)
{
    beginResetModel();
    m_rows = std::move(rows);
    m_threshold = threshold;
    m_more = more;
    // A fetch may still be running for the old list. The screen drops its answer, so appendRows()
    // would not come to clear the flag, and with it left set canFetchMore() would refuse every
    // later page.
    m_fetching = false;
    endResetModel();
}

void InventoryModel::appendRows(const QList<Product>& rows, bool more)
{
    // The flags are settled before the early return, so an empty page still ends the request.
    // beginInsertRows() needs a last row no smaller than the first, which an empty page could not
    // give.
    m_fetching = false;
    m_more = more;
    if (rows.isEmpty())
        return;
    // The last index is inclusive: with 200 rows held and 50 arriving, rows 200 to 249 are
    // announced. This must come before m_rows grows.
    beginInsertRows({}, int(m_rows.size()), int(m_rows.size() + rows.size()) - 1);
    m_rows += rows;
    endInsertRows();
}

bool InventoryModel::canFetchMore(const QModelIndex& parent) const
{
    return !parent.isValid() && m_more && !m_fetching;
}

void InventoryModel::fetchMore(const QModelIndex& parent)
{
    if (!canFetchMore(parent))
        return;
    // Set before the signal, so that a view asking again while the page is being read gets false
    // from canFetchMore() and the same page is not requested twice. appendRows() or setRows()
    // clears it.
    m_fetching = true;
    emit moreWanted();
}

int InventoryModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int InventoryModel::columnCount(const QModelIndex& parent) const
{
    // Actions is the last real column, so its own value, 7, is the column count without it: Sku to
    // Value are 0 to 6. A column added after Actions would break this.
    return parent.isValid() ? 0 : (m_withActions ? ColumnCount : Actions);
}

QVariant InventoryModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Product& p = m_rows.at(index.row());
    const catalog::StockStatus status = catalog::rowStatus(p, m_threshold);
    if (role == Qt::DisplayRole) {
        switch (index.column()) {
        case Sku:
            return p.sku;
        case Name:
            return p.name;
        case CategoryColumn:
            return p.category_name.isEmpty() ? QStringLiteral("—") : p.category_name;
        case OnHand:
            // With the unit "kg", a tracked product reads "12 kg" and an untracked one "∞ kg",
            // whatever quantity is stored for it.
            return QString((p.track_inventory ? QString::number(p.quantity_on_hand) : QStringLiteral("∞")) + u' ' +
                           p.unit);
        case MinLevel:
            return QString::number(p.min_stock_level);
        case Status:
            return catalog::statusLabel(status);
        case Value:
            return m_money(double(p.quantity_on_hand) * p.cost_price);
        case Actions:
            return p.track_inventory ? QStringLiteral("Adjust") : QString();
        default:
            return {};
        }
    }
    if (role == BadgeDelegate::kToneRole) {
        if (index.column() == Status) {
            switch (status) {
            case catalog::StockStatus::Untracked:
                return QStringLiteral("grey");
            case catalog::StockStatus::OutOfStock:
                return QStringLiteral("red");
            case catalog::StockStatus::Low:
                return QStringLiteral("amber");
            case catalog::StockStatus::InStock:
                return QStringLiteral("green");
            }
        }
        // The tone follows the same track_inventory test as the "Adjust" text and the screen's
        // click handler. Change the three together, or a badge could appear without a label or
        // without a working click.
        if (index.column() == Actions && p.track_inventory)
            return QStringLiteral("blue");
    }
    return {};
}

QVariant InventoryModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    // The order must match the Column enum, as the section number is the index. value() gives an
    // empty string for a section outside the list instead of asserting.
    static const QStringList heads = {
        QStringLiteral("SKU"),       QStringLiteral("Product"), QStringLiteral("Category"), QStringLiteral("On Hand"),
        QStringLiteral("Min Level"), QStringLiteral("Status"),  QStringLiteral("Value"),    QStringLiteral("Actions")};
    return heads.value(section);
}

InventoryScreen::InventoryScreen(ScreenContext& context, QWidget* parent)
    : QWidget(parent), m_context(context), m_money(context.moneyFormatter())
{
    setObjectName(QStringLiteral("screen_inventory"));
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(12);
    m_outBanner = ui::label(QString(), QStringLiteral("outOfStockBanner"), this);
    m_lowBanner = ui::label(QString(), QStringLiteral("lowStockBanner"), this);
    m_outBanner->hide();
    m_lowBanner->hide();
    layout->addWidget(m_outBanner);
    layout->addWidget(m_lowBanner);

    auto* figures = new QHBoxLayout;
    m_totalValue = ui::figureCard(this, figures, QStringLiteral("Total Inventory Value"), QStringLiteral("totalValue"),
                                  nullptr, QStringLiteral("At cost price"));
    m_outCount = ui::figureCard(this, figures, QStringLiteral("Out of Stock"), QStringLiteral("outOfStockCount"),
                                nullptr, QStringLiteral("Items"));
    m_totalValue->parentWidget()->setVisible(m_context.can(QStringLiteral("reports:view_costs")));
    m_lowCount = ui::figureCard(this, figures, QString(), QStringLiteral("lowStockCount"), &m_lowCaption,
                                QStringLiteral("Items"));
    layout->addLayout(figures);
    m_rule = ui::label(QString(), QStringLiteral("inventoryRule"), this);
    m_rule->setWordWrap(true);
    layout->addWidget(m_rule);

    auto* card = new QFrame(this);
    card->setObjectName(QStringLiteral("card"));
    auto* cl = new QVBoxLayout(card);
    cl->addWidget(ui::label(QStringLiteral("Inventory Levels"), QStringLiteral("cardTitle"), card));
    m_search = new QLineEdit(card);
    m_search->setObjectName(QStringLiteral("inventorySearch"));
    m_search->setPlaceholderText(QStringLiteral("Search products…"));
    m_search->setClearButtonEnabled(true);
    cl->addWidget(m_search);
    const bool canAdjust = m_context.can(QStringLiteral("inventory:adjust"));
    m_model = new InventoryModel(m_money, canAdjust, this);
    m_table = new QTableView(card);
    m_table->setObjectName(QStringLiteral("inventoryTable"));
    m_table->setModel(m_model);
    m_table->setItemDelegate(new BadgeDelegate(m_table));
    // Stock valued at cost is for those who may see costs.
    const bool costs = m_context.can(QStringLiteral("reports:view_costs"));
    m_table->setColumnHidden(InventoryModel::Value, !costs);
    m_table->verticalHeader()->hide();
    m_table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_table->verticalHeader()->setDefaultSectionSize(40);
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setMinimumHeight(420);
    cl->addWidget(m_table, 1);
    layout->addWidget(card, 1);

    // A search after a pause in typing, not one per key.
    auto* typingPause = new QTimer(this);
    // start() on a running timer begins the 150 ms anew, so typing "tea" quickly gives one reload,
    // 150 ms after the last key. Without single shot it would go on reloading at that interval.
    typingPause->setSingleShot(true);
    typingPause->setInterval(150);
    connect(m_search, &QLineEdit::textChanged, typingPause, qOverload<>(&QTimer::start));
    connect(typingPause, &QTimer::timeout, this, &InventoryScreen::reload);
    connect(m_model, &InventoryModel::moreWanted, this, &InventoryScreen::fetchMore);
    // The model has an Actions column only under the same permission. Cells of untracked products
    // are blank there, and a click on one is ignored.
    if (canAdjust)
        connect(m_table, &QTableView::clicked, this, [this](const QModelIndex& index) {
            if (index.column() == InventoryModel::Actions && m_model->product(index.row()).track_inventory)
                openAdjust(m_model->product(index.row()));
        });
    connect(&m_context, &ScreenContext::refreshChanged, this, &InventoryScreen::reload);
    reload();
}

namespace {
constexpr int kInventoryPage = 200;
}

void InventoryScreen::reload()
{
    // The running load holds its own shared pointer to the old flag, so raising it asks that load
    // to stop, while the new flag leaves the new load unaffected. A load that finishes all the
    // same is caught by the generation check.
    if (m_cancel)
        m_cancel->store(true);
    m_cancel = std::make_shared<std::atomic<bool>>(false);
    const quint64 generation = ++m_generation;
    // What the worker needs is taken here on the UI thread. Its lambda does not capture this,
    // since widgets must not be touched from another thread. Holding cancel by value keeps the raw
    // pointer from get() valid for the whole read.
    DataFacade* db = &m_context.db();
    const QString search = m_search->text();
    std::shared_ptr<std::atomic<bool>> cancel = m_cancel;
    m_figuresDue = true;
    // The table's first page at once; the figures (a walk of every row) when they are counted.
    runAsync(
        this,
        [db, search, cancel] {
            const int threshold = catalog::lowStockThreshold(settings::lowStockThreshold.text(db->getSettings()));
            return std::pair(threshold,
                             db->catalog().getInventoryPage(search, std::nullopt, kInventoryPage + 1, cancel.get()));
        },
        [this, generation, search, db, cancel](const Outcome<std::pair<int, QList<Product>>>& outcome) {
            if (generation != m_generation)
                return;
            if (!outcome.ok()) {
                m_context.toast(QStringLiteral("Could not load inventory: ") + outcome.error, QStringLiteral("error"));
                return;
            }
            m_threshold = outcome.value->first;
            // Set only when the rows arrive. The search field may already hold newer text during
            // the typing pause, and fetchMore() must go on with the search that the rows on screen
            // came from.
            m_shownSearch = search;
            QList<Product> rows = outcome.value->second;
            // One row more than a page was asked for, only to learn whether another page exists.
            // With 201 rows back, the extra one is dropped and read again as the first of the next
            // page; with 200 or fewer, the list is complete.
            const bool more = rows.size() > kInventoryPage;
            if (more)
                rows.removeLast();
            m_model->setRows(rows, m_threshold, more);
            // A copy, so that the worker counts with the threshold the rows were shown with and
            // does not read a member across threads.
            const int threshold = m_threshold;
            runAsync(
                this,
                [db, search, threshold, cancel] {
                    return db->catalog().inventoryFigures(search, threshold, cancel.get());
                },
                [this, generation](const Outcome<CatalogStore::InventoryFigures>& figures) {
                    if (generation != m_generation)
                        return;
                    m_figuresDue = false;
                    if (figures.ok()) {
                        m_figures = *figures.value;
                        showFigures();
                    } else {
                        m_context.show(QStringLiteral("Could not count stock: "), {figures.error, figures.kind});
                    }
                    emit loaded();
                });
        });
}

void InventoryScreen::fetchMore()
{
    // The next page starts after the last row held, given by name and id, so that products sharing
    // a name can still be told apart. With no rows there is no key, as for the first page.
    const QList<Product>& loaded = m_model->rows();
    const std::optional<PageKey> after =
        loaded.isEmpty() ? std::nullopt : std::optional(PageKey{loaded.last().name, loaded.last().id});
    const quint64 generation = m_generation;
    DataFacade* db = &m_context.db();
    std::shared_ptr<std::atomic<bool>> cancel = m_cancel;
    runAsync(
        this,
        [db, search = m_shownSearch, after, cancel] {
            return db->catalog().getInventoryPage(search, after, kInventoryPage + 1, cancel.get());
        },
        [this, generation](const Outcome<QList<Product>>& outcome) {
            if (generation != m_generation)
                return;
            if (!outcome.ok())
                m_context.show(QStringLiteral("Could not load more inventory: "), {outcome.error, outcome.kind});
            // On failure this is an empty list and more is false. appendRows() must still be
            // called, or the model would go on waiting; it then asks for nothing further until a
            // reload sets new rows.
            QList<Product> rows = outcome.value.value_or(QList<Product>());
            const bool more = outcome.ok() && rows.size() > kInventoryPage;
            if (more)
                rows.removeLast();
            m_model->appendRows(rows, more);
        });
}

void InventoryScreen::showFigures()
{
    const auto names = [](const QList<Product>& list, qint64 total, bool withStock) {
        QStringList out;
        // At most 8 names are written out: with 11 products in total, the text ends in " +3 more".
        // Name and quantity go into one arg() call, which replaces both at once, so a "%2" inside
        // a product name is left alone.
        for (const Product& p : list.mid(0, 8))
            out << (withStock ? QStringLiteral("%1 (%2 left)").arg(p.name, QString::number(p.quantity_on_hand))
                              : p.name);
        QString text = out.join(QStringLiteral(", "));
        if (total > 8)
            text += QStringLiteral(" +%1 more").arg(total - 8);
        return text;
    };
    const qint64 out = m_figures.outCount;
    const qint64 low = m_figures.lowCount;
    m_outBanner->setVisible(out > 0);
    m_outBanner->setText(
        QStringLiteral("%1 item%2 out of stock: ").arg(out).arg(out == 1 ? QString() : QStringLiteral("s")) +
        names(m_figures.firstOut, out, false));
    m_lowBanner->setVisible(low > 0);
    m_lowBanner->setText(QStringLiteral("%1 item%2 running low (≤%3 units): ")
                             .arg(low)
                             .arg(low == 1 ? QString() : QStringLiteral("s"))
                             .arg(m_threshold) +
                         names(m_figures.firstLow, low, true));
    m_totalValue->setText(m_money(m_figures.totalValue));
    m_outCount->setText(QString::number(out));
    // Qt does not look again at style sheet rules on a dynamic property when the property changes,
    // so both count labels are repolished at the end.
    m_outCount->setProperty("tone", out > 0 ? QStringLiteral("danger") : QStringLiteral(""));
    m_lowCaption->setText(QStringLiteral("Low Stock (≤%1)").arg(m_threshold));
    m_rule->setText(catalog::lowStockRuleText(m_threshold));
    m_lowCount->setText(QString::number(low));
    m_lowCount->setProperty("tone", low > 0 ? QStringLiteral("warning") : QStringLiteral(""));
    ui::repolish(m_outCount);
    ui::repolish(m_lowCount);
}

void InventoryScreen::openAdjust(const Product& product)
{
    auto* dialog = new ModalDialog(&m_context.overlays(), QStringLiteral("Adjust Stock — ") + product.name,
                                   ModalDialog::Size::Small);
    dialog->setOwner(this);
    dialog->setObjectName(QStringLiteral("adjustDialog"));
    QWidget* b = dialog->body();
    dialog->bodyLayout()->addWidget(ui::label(QStringLiteral("Adjustment Type"), QStringLiteral("fieldLabel"), b));
    auto* type = new QComboBox(b);
    type->setObjectName(QStringLiteral("adjustType"));
    type->addItem(QStringLiteral("Set absolute quantity"), QStringLiteral("set"));
    type->addItem(QStringLiteral("Add to current stock"), QStringLiteral("add"));
    dialog->bodyLayout()->addWidget(type);
    auto* caption = ui::label(QStringLiteral("New Quantity"), QStringLiteral("fieldLabel"), b);
    dialog->bodyLayout()->addWidget(caption);
    auto* quantity = new QLineEdit(QString::number(product.quantity_on_hand), b);
    quantity->setObjectName(QStringLiteral("adjustQuantity"));
    dialog->bodyLayout()->addWidget(quantity);
    auto* problem = ui::fieldError(QStringLiteral("adjustQuantityProblem"), b);
    dialog->bodyLayout()->addWidget(problem);
    // Any whole number, negative included; "7.9" is refused, never cut to 7.
    auto* input = new AmountInput(quantity, problem, amounts::Rule{true, -amounts::kLargest, false, true});
    dialog->bodyLayout()->addWidget(
        ui::label(QStringLiteral("Current: %1 %2").arg(product.quantity_on_hand).arg(product.unit),
                  QStringLiteral("fieldHint"), b));
    connect(type, &QComboBox::currentIndexChanged, dialog, [type, caption] {
        caption->setText(type->currentData() == QStringLiteral("add") ? QStringLiteral("Quantity to Add")
                                                                      : QStringLiteral("New Quantity"));
    });

    QPushButton* apply = dialog->addButtons(QStringLiteral("Apply"), QStringLiteral("applyAdjustButton")).second;
    connect(input, &AmountInput::changed, apply, [apply, input] { apply->setEnabled(input->acceptable()); });
    // A copy, because product may refer to a row inside the model, and a reload while the dialog
    // is open replaces those rows.
    const Product p = product;
    connect(apply, &QPushButton::clicked, dialog, [this, dialog, type, input, p] {
        const amounts::Reading reading = input->reading();
        const std::optional<qint64> n = reading.ok() ? std::optional(qint64(*reading.value)) : std::nullopt;
        if (!n) {
            m_context.toast(QStringLiteral("Enter a valid quantity"), QStringLiteral("error"));
            return;
        }
        const bool add = type->currentData() == QStringLiteral("add");
        // The target serves only the permission check; correctStock() gets the mode and the
        // number. With 12 on hand, adding -3 gives 9 and needs the permission to reduce, just as
        // setting 9 does. A target equal to the stock needs neither.
        const qint64 target = add ? p.quantity_on_hand + *n : *n;
        const bool lowers = target < p.quantity_on_hand;
        const bool raises = target > p.quantity_on_hand;
        if ((lowers && !m_context.can(QStringLiteral("inventory:reduce_stock"))) ||
            (raises && !m_context.can(QStringLiteral("inventory:add_stock")))) {
            m_context.toast(lowers ? QStringLiteral("You don't have permission to reduce stock")
                                   : QStringLiteral("You don't have permission to add stock"),
                            QStringLiteral("error"));
            return;
        }
        // On failure the dialog stays open with its input, and no refresh is asked for.
        if (!m_context.guard(QStringLiteral("Could not update stock: "),
                             [&] { m_context.catalog().correctStock(m_context.user().userId, p.id, add, *n); }))
            return;
        m_context.toast(QStringLiteral("Stock updated"), QStringLiteral("success"));
        dialog->close();
        m_context.onRefresh();
    });
    dialog->open();
    quantity->setFocus();
    quantity->selectAll();
}

} // namespace kovira
