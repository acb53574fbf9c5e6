/*
 * Runs the product catalogue screen: filtering, paging, editing, removal, scanning, import and
 * export. Search text, pill, page and refresh changes end in loadPage(), which reads in the
 * background and hands its answers back to showPage() to redraw the table buttons, title and
 * pager. A generation number and a cancel flag tie each answer to its load, so an overtaken one
 * changes nothing. Scans go to the open editor if there is one, otherwise to a product lookup.
 * What the user may do decides which buttons and columns exist or show.
 */
#include "app/ui/catalog/products_screen.h"

#include "app/catalog/catalog_rules.h"
#include "app/catalog/catalog_service.h"
#include "app/catalog/catalog_store.h"
#include "app/catalog/csv.h"
#include "app/catalog/scanner_detector.h"
#include "app/common/async.h"
#include "app/services/app_services.h"
#include "app/ui/catalog/csv_import_dialog.h"
#include "app/ui/catalog/csv_reading_dialog.h"
#include "app/ui/catalog/product_editor.h"
#include "app/ui/catalog/product_table_model.h"
#include "app/ui/widgets/badge_delegate.h"
#include "app/ui/widgets/dialogs.h"
#include "app/ui/widgets/export_dialog.h"
#include "app/ui/widgets/scan_listener.h"
#include "app/ui/widgets/screen_context.h"
#include "app/ui/widgets/widgets.h"
#include "host/clock.h"
#include "host/user_files.h"

#include <QDateTime>
#include <QDir>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QScrollArea>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

namespace kovira {

namespace {
// 50 MiB, which is 52,428,800 bytes; importCsv() hands it to the dialog that reads the file.
constexpr qint64 kMaxImportBytes = 50LL * 1024 * 1024;

} // namespace

// Builds the widgets from top to bottom and loads last, because filter() reads the search field
// and the answers write to the pills, model, table and pager, which must all exist by then.
ProductsScreen::ProductsScreen(ScreenContext& context, QWidget* parent)
    : QWidget(parent), m_context(context), m_money(context.moneyFormatter())
{
    setObjectName(QStringLiteral("screen_products"));
    auto* outer = new QVBoxLayout(this);
    auto* card = new QFrame(this);
    card->setObjectName(QStringLiteral("card"));
    outer->addWidget(card);
    auto* layout = new QVBoxLayout(card);
    layout->setSpacing(12);

    auto* header = new QHBoxLayout;
    m_title = ui::label(QStringLiteral("Products (0)"), QStringLiteral("cardTitle"), card);
    header->addWidget(m_title, 1);
    m_scanHint = ui::label(QStringLiteral("▮▯▮ Scan to search"), QStringLiteral("scanHint"), card);
    m_scanHint->setWordWrap(false);
    header->addWidget(m_scanHint);
    auto* exportButton = ui::button(QStringLiteral("Export"), QStringLiteral("exportButton"), card);
    exportButton->setToolTip(QStringLiteral("Export all products as CSV"));
    exportButton->setProperty("secondary", true);
    header->addWidget(exportButton);
    // Export hangs on the same permission as the Cost column below, so a user who may not see
    // costs gets neither.
    exportButton->setVisible(m_context.can(QStringLiteral("reports:view_costs")));
    connect(exportButton, &QPushButton::clicked, this, &ProductsScreen::exportCsv);
    if (m_context.can(QStringLiteral("products:manage"))) {
        auto* importButton = ui::button(QStringLiteral("Import"), QStringLiteral("importButton"), card);
        importButton->setToolTip(QStringLiteral("Import products from CSV"));
        importButton->setProperty("secondary", true);
        auto* add = ui::button(QStringLiteral("+ Add Product"), QStringLiteral("addProductButton"), card);
        add->setProperty("primary", true);
        header->addWidget(importButton);
        header->addWidget(add);
        connect(importButton, &QPushButton::clicked, this, &ProductsScreen::importCsv);
        connect(add, &QPushButton::clicked, this, [this] { openEditor(std::nullopt); });
    }
    layout->addLayout(header);

    m_search = new QLineEdit(card);
    m_search->setObjectName(QStringLiteral("productSearch"));
    m_search->setPlaceholderText(QStringLiteral("Search by name, SKU, barcode…"));
    m_search->setClearButtonEnabled(true);
    layout->addWidget(m_search);
    // A search after a pause in typing, not one per key.
    auto* typingPause = new QTimer(this);
    typingPause->setSingleShot(true);
    typingPause->setInterval(150);
    // Starting a running timer restarts it, so each change pushes the search back by 150 ms: keys
    // 100 ms apart cause one search, 150 ms after the last. Text set by handleScan() takes this
    // same path.
    connect(m_search, &QLineEdit::textChanged, typingPause, qOverload<>(&QTimer::start));
    connect(typingPause, &QTimer::timeout, this, [this] {
        // New search text can match fewer pages than the current one, so the result is shown from
        // its start.
        m_page = 1;
        reload();
    });

    auto* pillsScroll = new QScrollArea(card);
    pillsScroll->setObjectName(QStringLiteral("pillsScroll"));
    pillsScroll->setWidgetResizable(true);
    pillsScroll->setFrameShape(QFrame::NoFrame);
    pillsScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    pillsScroll->setFixedHeight(52);
    auto* pillsBox = new QWidget;
    m_pills = new QHBoxLayout(pillsBox);
    m_pills->setContentsMargins(0, 0, 0, 0);
    pillsScroll->setWidget(pillsBox);
    layout->addWidget(pillsScroll);

    m_model = new ProductTableModel(m_money, this);
    m_table = new QTableView(card);
    m_table->setObjectName(QStringLiteral("productsTable"));
    m_table->setModel(m_model);
    m_table->setItemDelegate(new BadgeDelegate(m_table));
    // Columns can be hidden, sized or stretched only once the model is set, since the header has
    // no sections before that.
    m_table->setColumnHidden(ProductTableModel::Cost, !m_context.can(QStringLiteral("reports:view_costs")));
    m_table->verticalHeader()->hide();
    m_table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_table->verticalHeader()->setDefaultSectionSize(42);
    // The name takes what the figures leave, on one line: a long name ends in "…" and shows
    // whole in its tooltip, so rows keep their height.
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    m_table->horizontalHeader()->setSectionResizeMode(ProductTableModel::Name, QHeaderView::Stretch);
    // Only the first entry spells out std::pair: it fixes the element type for the braced entries
    // after it. Name is left out because it stretches.
    for (const auto& [column, width] : {std::pair{ProductTableModel::Sku, 130},
                                        {ProductTableModel::CategoryColumn, 120},
                                        {ProductTableModel::Cost, 100},
                                        {ProductTableModel::Price, 100},
                                        {ProductTableModel::Stock, 100},
                                        {ProductTableModel::Status, 84},
                                        {ProductTableModel::Actions, 96}})
        m_table->setColumnWidth(column, width);
    m_table->setWordWrap(false);
    m_table->setTextElideMode(Qt::ElideRight);
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setFocusPolicy(Qt::NoFocus);
    // Room for eight rows of the fixed 42-pixel height, 336 pixels in all.
    m_table->setMinimumHeight(42 * 8);
    layout->addWidget(m_table, 1);
    m_empty = ui::label(QString(), QStringLiteral("productsEmpty"), card);
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->hide();
    layout->addWidget(m_empty);

    m_pager = new QWidget(card);
    m_pager->setObjectName(QStringLiteral("pager"));
    auto* pagerLayout = new QHBoxLayout(m_pager);
    pagerLayout->setContentsMargins(0, 0, 0, 0);
    m_pagerText = ui::label(QString(), QStringLiteral("pagerText"), m_pager);
    pagerLayout->addWidget(m_pagerText, 1);
    m_pageButtons = new QHBoxLayout;
    pagerLayout->addLayout(m_pageButtons);
    m_pager->hide();
    layout->addWidget(m_pager);
    m_context.keepToastsClearOf(m_pager);

    m_scanner = new ScannerDetector(this);
    new ScanListener(this, m_scanner);
    connect(m_scanner, &ScannerDetector::scanned, this, &ProductsScreen::handleScan);
    connect(&m_context, &ScreenContext::refreshChanged, this, &ProductsScreen::reload);
    reload();
}

// Takes the pill and the search text as they stand at the call. The page query, the count and the
// export all get their filter here, so they agree on which products match.
ProductFilter ProductsScreen::filter() const
{
    ProductFilter f;
    f.category_id = m_category;
    f.search = m_search->text();
    return f;
}

// Reads the page, the categories and the count again. Use it whenever the filter or the data may
// have changed; setPage() is enough for turning pages.
void ProductsScreen::reload()
{
    loadPage(true);
}

// Loads one page and keeps the last known total. Only the lower bound is enforced here; a page
// past the end is caught by showPage() once the answer is in.
void ProductsScreen::setPage(int page)
{
    m_page = qMax(1, page);
    loadPage(false);
}

// Starts a load and makes any earlier one obsolete. The page and the count run as separate tasks,
// and the load ends when all its parts have answered, whether they succeeded or failed.
void ProductsScreen::loadPage(bool withCount)
{
    if (m_cancel)
        m_cancel->store(true); // the older load's queries stop
    // Each load gets a new flag instead of clearing the old one, which would let the cancelled
    // queries carry on. Shared ownership keeps the old flag alive for workers that still look at
    // it.
    m_cancel = std::make_shared<std::atomic<bool>>(false);
    const quint64 generation = ++m_generation;
    m_loading = true;
    // The workers get copies of the filter and page, so they read no widget or member of the
    // screen off the UI thread.
    const ProductFilter f = filter();
    const int page = m_page;
    DataFacade* db = &m_context.db();
    std::shared_ptr<std::atomic<bool>> cancel = m_cancel;
    // Set before either task starts, as each answer counts it down. With a count two answers are
    // due, without one just the page.
    m_partsDue = withCount ? 2 : 1;
    const auto partArrived = [this] {
        if (--m_partsDue > 0)
            return;
        m_loading = false;
        showPage();
        emit loaded();
    };
    // The page first (milliseconds), then its count (a walk of the matching rows) on its own.
    runAsync(
        this,
        [db, f, page, withCount, cancel] {
            std::pair<QList<Product>, std::optional<QList<Category>>> out;
            // Categories are read only along with the count. A page turn leaves this empty, and
            // the pills stay as they are.
            if (withCount)
                out.second = db->getCategories();
            // The last argument is the number of rows to skip: page 1 skips 0 and page 3 skips 50.
            // The cast comes before the multiplication, so the product is computed in 64 bits.
            out.first =
                db->catalog().getProductPage(f, std::nullopt, kPageSize, cancel.get(), qint64(page - 1) * kPageSize);
            return out;
        },
        [this, generation,
         partArrived](const Outcome<std::pair<QList<Product>, std::optional<QList<Category>>>>& outcome) {
            // Checked before anything else, so a late answer neither replaces newer rows nor
            // counts down m_partsDue, which by now belongs to the newer load.
            if (generation != m_generation)
                return; // a newer load is on its way
            if (!outcome.ok()) {
                m_context.toast(QStringLiteral("Could not load products: ") + outcome.error, QStringLiteral("error"));
            } else {
                m_products = outcome.value->first;
                if (outcome.value->second) {
                    m_categories = *outcome.value->second;
                    rebuildPills();
                }
                m_model->setRows(m_products); // on screen at once; the count and pager may follow
            }
            // Reached after an error too; otherwise m_loading would stay set and loaded() would
            // not be emitted. The previous m_products are then shown again.
            partArrived();
        });
    if (!withCount)
        return;
    runAsync(
        this, [db, f, cancel] { return db->catalog().countProducts(f, cancel.get()); },
        [this, generation, partArrived](const Outcome<qint64>& outcome) {
            if (generation != m_generation)
                return;
            // When the count fails, m_total keeps its previous value and the pager goes on using
            // it.
            if (outcome.ok())
                m_total = *outcome.value;
            else
                m_context.show(QStringLiteral("Could not count products: "), {outcome.error, outcome.kind});
            partArrived();
        });
}

// Replaces all pills. Besides showing new categories, this is what moves the active mark, since a
// click on a pill only sets m_category and reloads.
void ProductsScreen::rebuildPills()
{
    ui::clearLayout(m_pills);
    auto addPill = [this](const QString& text, std::optional<qint64> id) {
        // Qt reads a single & in button text as a shortcut mark, so it is doubled: "Food & Drink"
        // is passed as "Food && Drink" and shows as typed.
        auto* pill = ui::button(QString(text).replace(u'&', QStringLiteral("&&")),
                                id ? QStringLiteral("pill_%1").arg(*id) : QStringLiteral("pill_all"), this);
        pill->setProperty("pill", true);
        // Both sides are optionals and two empty ones compare equal, so "All" is the active pill
        // when no category is chosen.
        pill->setProperty("active", m_category == id);
        connect(pill, &QPushButton::clicked, this, [this, id] {
            m_category = id;
            m_page = 1;
            reload();
        });
        m_pills->addWidget(pill);
        pill->show();
    };
    addPill(QStringLiteral("All"), std::nullopt);
    for (const Category& c : inDisplayOrder(m_categories))
        addPill((c.icon.isEmpty() ? QStringLiteral("📦") : c.icon) + u' ' + c.name, c.id);
    m_pills->addStretch();
}

// Redraws everything that depends on both the rows and the total. It runs when the last part of a
// load has arrived, and may start another load instead if the page no longer exists.
void ProductsScreen::showPage()
{
    const qint64 total = m_total;
    // Rounds up and gives at least one page: 0 products make 1 page, 50 make 2 and 51 make 3.
    const int pages = int(qMax<qint64>(1, (total + kPageSize - 1) / kPageSize));
    // If the total drops from 51 to 50 while page 3 is open, page 2 is loaded and this drawing
    // stops. With a total of 0 there is no page to fall back to, and the empty message below is
    // shown.
    if (m_page > pages && total > 0) {
        setPage(pages); // the list got shorter (a removal): show its last page
        return;
    }
    const qint64 from = qint64(m_page - 1) * kPageSize;
    // The model reset also removes the row buttons set earlier, so it has to come before the loop
    // that adds new ones.
    m_model->setRows(m_products);
    m_title->setText(QStringLiteral("Products (%1)").arg(total));
    m_table->setVisible(total > 0);
    m_empty->setVisible(total == 0);
    // Tells an empty catalogue from a filter without matches: the first text needs both an empty
    // search field and no chosen category.
    m_empty->setText(m_search->text().isEmpty() && !m_category
                         ? QStringLiteral("No products yet. Add one or import a CSV.")
                         : QStringLiteral("No products match your filter."));

    if (m_context.can(QStringLiteral("products:manage"))) {
        for (int r = 0; r < m_model->rowCount(); ++r) {
            // A copy, captured by both buttons, so a click acts on the product its row was drawn
            // for and not on whatever m_products holds by then.
            const Product p = m_model->product(r);
            auto* cell = new QWidget;
            auto* cl = new QHBoxLayout(cell);
            cl->setContentsMargins(4, 2, 4, 2);
            auto* edit = ui::button(QStringLiteral("✏️"), QStringLiteral("editProduct_%1").arg(p.id), cell);
            edit->setToolTip(QStringLiteral("Edit product"));
            auto* remove = ui::button(QStringLiteral("🗑️"), QStringLiteral("deleteProduct_%1").arg(p.id), cell);
            remove->setToolTip(QStringLiteral("Delete product"));
            for (QPushButton* b : {edit, remove}) {
                b->setProperty("iconButton", true);
                cl->addWidget(b);
            }
            cl->addStretch();
            connect(edit, &QPushButton::clicked, this, [this, p] { openEditor(p); });
            connect(remove, &QPushButton::clicked, this, [this, p] { removeProduct(p); });
            // The view takes ownership of the cell widget and, through it, of both buttons.
            m_table->setIndexWidget(m_model->index(r, ProductTableModel::Actions), cell);
        }
    }

    m_pager->setVisible(pages > 1);
    ui::clearLayout(m_pageButtons);
    if (pages > 1) {
        // Page 2 of 51 products reads "Showing 26–50 of 51" and page 3 reads "Showing 51–51 of
        // 51", the upper end being capped at the total.
        m_pagerText->setText(QStringLiteral("Showing %1–%2 of %3 products")
                                 .arg(from + 1)
                                 .arg(qMin(qint64(m_page) * kPageSize, total))
                                 .arg(total));
        auto* prev = ui::button(QStringLiteral("‹"), QStringLiteral("pagePrev"), m_pager);
        prev->setEnabled(m_page > 1);
        connect(prev, &QPushButton::clicked, this, [this] { setPage(m_page - 1); });
        m_pageButtons->addWidget(prev);
        prev->show();
        // A 0 in the list stands for a gap between page numbers and becomes "…" instead of a
        // button.
        for (int n : catalog::pageButtons(m_page, pages)) {
            if (n == 0) {
                m_pageButtons->addWidget(ui::label(QStringLiteral("…"), QStringLiteral("pageGap"), m_pager));
                continue;
            }
            auto* b = ui::button(QString::number(n), QStringLiteral("page_%1").arg(n), m_pager);
            b->setProperty("active", n == m_page);
            b->setProperty("pageButton", true);
            connect(b, &QPushButton::clicked, this, [this, n] { setPage(n); });
            m_pageButtons->addWidget(b);
            b->show();
        }
        auto* next = ui::button(QStringLiteral("›"), QStringLiteral("pageNext"), m_pager);
        next->setEnabled(m_page < pages);
        connect(next, &QPushButton::clicked, this, [this] { setPage(m_page + 1); });
        m_pageButtons->addWidget(next);
        next->show();
    }
}

// Opens the editor for a product, or for a new one when given nullopt. Only one can be open:
// m_editor is a QPointer that turns null when the editor is destroyed, and until then further
// calls do nothing.
void ProductsScreen::openEditor(const std::optional<Product>& product)
{
    if (m_editor)
        return;
    m_editor = new ProductEditor(m_context, m_categories, product);
    m_editor->setOwner(this);
    m_scanHint->hide();
    connect(m_editor, &ProductEditor::saved, &m_context, &ScreenContext::onRefresh);
    // Tied to destruction rather than to saved(), so the hint also returns when the editor goes
    // away without saving.
    connect(m_editor, &QObject::destroyed, this, [this] { m_scanHint->show(); });
}

void ProductsScreen::removeProduct(const Product& product)
{
    // Only the id goes into the callback. The reference points at the copy held by the clicked row
    // button, which a reload can remove while the question is still open.
    const qint64 id = product.id;
    dialogs::ask(m_context.overlays(), this, QStringLiteral("Delete product"),
                 QStringLiteral("Delete \"%1\"?").arg(product.name), QStringLiteral("Yes, Delete"),
                 QStringLiteral("Cancel"), [this, id] {
                     // A failed delete ends here, without the success toast and without a refresh.
                     if (!m_context.guard(QStringLiteral("Could not remove the product: "),
                                          [&] { m_context.catalog().deleteProduct(m_context.user().userId, id); }))
                         return;
                     m_context.toast(QStringLiteral("Product removed"), QStringLiteral("success"));
                     m_context.onRefresh();
                 });
}

// Routes a scanned code. An open editor takes it as a barcode; otherwise the product is looked up
// and opened for users who may manage products, or searched for in the list for those who may not.
void ProductsScreen::handleScan(const QString& code)
{
    if (m_editor) {
        m_editor->takeScannedBarcode(code);
        return;
    }
    std::optional<Product> found;
    // Unlike the list, this lookup does not go through runAsync(); its result is used on the next
    // lines.
    m_context.guard(QStringLiteral("Could not look up the product: "),
                    [&] { found = m_context.db().catalog().findByCode(code, m_category); });
    if (found) {
        if (m_context.can(QStringLiteral("products:manage")))
            openEditor(*found);
        else
            m_search->setText(code); // may not edit: show the product in the list instead
        m_context.toast(QStringLiteral("Found: ") + found->name, QStringLiteral("success"));
        return;
    }
    // Setting the text starts the typing pause, so the list is filtered by the code shortly
    // afterwards, from page 1.
    m_search->setText(code);
    m_context.toast(QStringLiteral("No product found for: ") + code, QStringLiteral("warning"));
}

void ProductsScreen::exportCsv()
{
    // m_total is the last count for the current filter, so this also stops an export when the
    // catalogue has products but none match.
    if (m_total == 0) {
        m_context.toast(QStringLiteral("No products to export"), QStringLiteral("warning"));
        return;
    }
    // The whole filtered list, every page, read and written out off the UI thread.
    const QString suggested =
        QDir(userfiles::downloadsDir()).filePath(csv::exportFileName(clock().now().toUTC().date()));
    dialogs::saveFile(this, QStringLiteral("Export products"), suggested, QStringLiteral("CSV files (*.csv)"),
                      [this, f = filter(), categories = m_categories, total = m_total](const QString& path) {
                          // The service pointer and user id are fetched here, and the export
                          // function captures them instead of the screen, because it runs off the
                          // UI thread.
                          CatalogService* catalog = &m_context.catalog();
                          const qint64 actor = m_context.user().userId;
                          auto* dialog = new ExportDialog(
                              m_context, path, QStringLiteral("products"), total,
                              [catalog, actor, f, categories](const ExportDialog::Put& put,
                                                              const ExportDialog::Progress& progress,
                                                              const std::atomic<bool>* cancel) {
                                  return catalog->exportProducts(actor, f, categories, put, progress, cancel);
                              });
                          dialog->setOwner(this);
                      });
}

// Works in three steps, each started by the one before: the file is picked, CsvReadingDialog reads
// it and emits its rows, and CsvImportDialog takes those rows and reports the result.
void ProductsScreen::importCsv()
{
    dialogs::openFile(
        this, QStringLiteral("Import products"), QStringLiteral("CSV files (*.csv)"), [this](const QString& path) {
            auto* reading = new CsvReadingDialog(m_context, path, kMaxImportBytes);
            reading->setOwner(this);
            connect(reading, &CsvReadingDialog::rowsRead, this, [this](const QList<csv::ImportRow>& rows) {
                // The categories are taken when the rows arrive, not when the file was picked, so
                // a reload in between is included.
                auto* dialog = new CsvImportDialog(m_context, rows, m_categories);
                dialog->setOwner(this);
                // The receiver and the captured pointer are both the context, so reporting the
                // result does not depend on this screen still existing.
                connect(dialog, &CsvImportDialog::importDone, &m_context,
                        [context = &m_context](const csv::ImportResult& result) {
                            context->onRefresh();
                            if (result.cancelled)
                                context->toast(QStringLiteral("Import cancelled: nothing was imported"));
                            else
                                context->toast(csv::importSummary(result), QStringLiteral("success"));
                        });
            });
        });
}

} // namespace kovira
