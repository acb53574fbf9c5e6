/*
 * Shows parsed CSV rows in a table, marks which will be imported or skipped, and runs the import
 * on a worker when the button is pressed. The constructor counts the valid rows and builds the
 * table over a model that reads the dialog's own row list. startImport hands copies of the rows
 * and categories to the worker, which queues progress back to the GUI thread. While m_busy is set,
 * the dialog's own controls do not close it; Cancel only raises the shared flag, and the outcome
 * handler closes the dialog or readies it for another try.
 */
#include "app/ui/catalog/csv_import_dialog.h"

#include "app/catalog/catalog_service.h"
#include "app/common/async.h"
#include "app/services/app_services.h"
#include "app/ui/widgets/badge_delegate.h"
#include "app/ui/widgets/screen_context.h"
#include "app/ui/widgets/widgets.h"

#include <QAbstractTableModel>
#include <QCoreApplication>
#include <QHeaderView>
#include <QPointer>
#include <QProgressBar>
#include <QSet>
#include <QTableView>

namespace kovira {

namespace {

// The preview's rows as the table asks for them: only visible cells are ever formatted.
class PreviewModel final : public QAbstractTableModel
{
public:
    // Takes rows by reference, so the caller's list must stay in place and keep its size while the
    // model is in use: no change signals are sent. Category names are stored in lower case, which
    // makes the lookup in data() ignore case.
    PreviewModel(const QList<csv::ImportRow>& rows,
                 const QList<Category>& categories,
                 std::function<QString(const QVariant&)> money,
                 QObject* parent)
        : QAbstractTableModel(parent), m_rows(rows), m_money(std::move(money))
    {
        for (const Category& c : categories)
            m_known.insert(c.name.toLower());
    }

    // A flat table: a valid parent is a cell, and cells have no children.
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(m_rows.size()); }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : 7; }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        static const QStringList names = {QStringLiteral("Name"),  QStringLiteral("SKU"),  QStringLiteral("Category"),
                                          QStringLiteral("Price"), QStringLiteral("Cost"), QStringLiteral("Stock"),
                                          QStringLiteral("Status")};
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
            return names.value(section);
        return {};
    }

    QVariant data(const QModelIndex& index, int role) const override
    {
        const csv::ImportRow& r = m_rows.at(index.row());
        const bool valid = r.valid();
        // An empty category counts as known, so it shows a dash and no warning; "DRINKS" matches a
        // category named "Drinks".
        const bool known = r.category.isEmpty() || m_known.contains(r.category.toLower());
        switch (role) {
        case Qt::DisplayRole:
            switch (index.column()) {
            case 0:
                return r.name;
            case 1:
                return r.sku.isEmpty() ? QStringLiteral("auto") : r.sku;
            case 2:
                return r.category.isEmpty() ? QStringLiteral("—")
                                            : (known ? r.category : r.category + QStringLiteral(" ⚠"));
            case 3:
                // An invalid row shows its problem in place of the price.
                return valid ? m_money(r.selling_price) : r.problem();
            case 4:
                return m_money(r.cost_price);
            case 5:
                return QString::number(r.opening_stock);
            case 6:
                return valid ? QStringLiteral("Import") : QStringLiteral("Skip");
            }
            return {};
        case Qt::BackgroundRole:
            // An empty QVariant leaves the view's default background for valid rows.
            return valid ? QVariant() : QVariant(QColor(QStringLiteral("#fef2f2")));
        case Qt::ForegroundRole:
            return index.column() == 2 && !known ? QVariant(QColor(QStringLiteral("#b45309"))) : QVariant();
        case BadgeDelegate::kToneRole:
            return index.column() == 6 ? QVariant(valid ? QStringLiteral("green") : QStringLiteral("red")) : QVariant();
        default:
            return {};
        }
    }

private:
    const QList<csv::ImportRow>& m_rows;
    std::function<QString(const QVariant&)> m_money;
    QSet<QString> m_known;
};

} // namespace

CsvImportDialog::CsvImportDialog(ScreenContext& context, QList<csv::ImportRow> rows, QList<Category> categories)
    : ModalDialog(
          &context.overlays(), QStringLiteral("Import Products — %1 rows detected").arg(rows.size()), Size::Large),
      m_context(context), m_rows(std::move(rows)), m_categories(std::move(categories))
{
    setObjectName(QStringLiteral("csvImportDialog"));
    for (const csv::ImportRow& r : m_rows)
        m_valid += r.valid() ? 1 : 0;
    // With 10 rows of which 7 are valid the summary opens "7 valid, 3 will be skipped"; with none
    // invalid the second part is left out.
    const int invalid = int(m_rows.size()) - m_valid;
    QString summary = QStringLiteral("%1 valid").arg(m_valid);
    if (invalid > 0)
        summary += QStringLiteral(", %1 will be skipped").arg(invalid);
    summary += QStringLiteral(" — categories not found will default to General.");
    bodyLayout()->addWidget(ui::label(summary, QStringLiteral("importSummary"), body()));

    auto* table = new QTableView(body());
    table->setObjectName(QStringLiteral("importTable"));
    table->setModel(new PreviewModel(m_rows, m_categories, context.moneyFormatter(), table));
    table->verticalHeader()->hide();
    table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed); // no measuring of 300,000 rows
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionMode(QAbstractItemView::NoSelection);
    table->setItemDelegateForColumn(6, new BadgeDelegate(table));
    table->setMinimumHeight(260);
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    // Never narrower than the header's word (a clipped "Stock" read "5tock").
    const QFontMetrics header = table->horizontalHeader()->fontMetrics();
    // The larger of the set width and the header text plus 28 wins: in column 5 a header 40 pixels
    // wide needs 68, so 68 replaces 64. Column 0 is absent because it stretches.
    for (const auto& [column, width] : {std::pair{1, 110}, {2, 100}, {3, 95}, {4, 90}, {5, 64}, {6, 72}})
        table->setColumnWidth(
            column,
            std::max(width,
                     header.horizontalAdvance(table->model()->headerData(column, Qt::Horizontal).toString()) + 28));
    bodyLayout()->addWidget(table);
    bodyLayout()->addWidget(
        ui::label(QStringLiteral("Rows whose SKU is already used by another product are skipped, "
                                 "never merged. Leave the sku column blank to have SKUs generated."),
                  QStringLiteral("fieldHint"), body()));
    m_bar = new QProgressBar(body());
    m_bar->setObjectName(QStringLiteral("importBar"));
    // The upper end is at least 1, since a range of 0 to 0 turns a QProgressBar into a busy
    // indicator.
    m_bar->setRange(0, int(qMax<qsizetype>(1, m_rows.size())));
    m_bar->setTextVisible(false);
    // The space stays taken while hidden, so the card does not jump when the import starts.
    QSizePolicy keep = m_bar->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    m_bar->setSizePolicy(keep);
    m_bar->hide();
    bodyLayout()->addWidget(m_bar);
    m_progress = ui::label(QString(), QStringLiteral("importProgress"), body());
    QSizePolicy keepText = m_progress->sizePolicy();
    keepText.setRetainSizeWhenHidden(true);
    m_progress->setSizePolicy(keepText);
    m_progress->hide();
    bodyLayout()->addWidget(m_progress);

    m_cancel = ui::button(QStringLiteral("Cancel"), QStringLiteral("cancelButton"), this);
    m_cancel->setProperty("secondary", true);
    m_import = ui::button(QStringLiteral("Import %1 Products").arg(m_valid), QStringLiteral("importRowsButton"), this);
    m_import->setProperty("primary", true);
    // With no valid row there is nothing to import, so startImport cannot be reached from the
    // button.
    m_import->setEnabled(m_valid > 0);
    footer()->addWidget(m_cancel);
    footer()->addWidget(m_import);
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        // Before the import starts there is nothing to stop, so Cancel simply closes.
        if (!m_busy) {
            close();
            return;
        }
        // Stops after the row in hand; what was added is taken back before the dialog goes.
        m_cancelled->store(true);
        // The dialog stays up until the worker reports back; the disabled button tells the user
        // that the request was taken.
        m_cancel->setEnabled(false);
        m_cancel->setText(QStringLiteral("Cancelling…"));
    });
    // A close request during the import is ignored, so the outcome handler still has its dialog.
    connect(this, &ModalDialog::closeRequested, this, [this] {
        if (!m_busy)
            close();
    });
    connect(m_import, &QPushButton::clicked, this, &CsvImportDialog::startImport);
    open();
}

// Switches the dialog to its busy state first, then starts the worker. From here on Cancel means
// stop, not close.
void CsvImportDialog::startImport()
{
    m_busy = true;
    m_import->setEnabled(false);
    m_import->setText(QStringLiteral("Importing…"));
    m_bar->setValue(0);
    m_bar->show();
    m_progress->show();
    m_progress->setText(QStringLiteral("Processed 0 of %1 rows…").arg(m_rows.size()));
    CatalogService* catalog = &m_context.catalog();
    const qint64 actor = m_context.user().userId;
    // Local copies, so the worker never reads the dialog's members; QList shares its data, which
    // makes them cheap.
    const QList<csv::ImportRow> rows = m_rows;
    const QList<Category> categories = m_categories;
    QPointer<QLabel> progress(m_progress);
    QPointer<QProgressBar> bar(m_bar);
    const qsizetype total = rows.size();
    std::shared_ptr<std::atomic<bool>> cancelled = m_cancelled;
    runAsync(
        this,
        [catalog, actor, rows, categories, progress, bar, total, cancelled] {
            return catalog->importProducts(
                actor, rows, categories,
                [progress, bar, total](int done) {
                    // The progress callback is handed to the worker's call, so the label and the
                    // bar are updated through a call queued to the GUI thread, each tested in case
                    // it has been destroyed.
                    QMetaObject::invokeMethod(
                        qApp,
                        [progress, bar, done, total] {
                            if (progress)
                                progress->setText(QStringLiteral("Processed %1 of %2 rows…").arg(done).arg(total));
                            if (bar)
                                bar->setValue(done);
                        },
                        Qt::QueuedConnection);
                },
                cancelled.get());
        },
        [this](const Outcome<csv::ImportResult>& outcome) {
            // Cleared on success and on failure alike, so that the dialog can be closed again.
            m_busy = false;
            if (!outcome.ok()) {
                // Never reported as "Imported 0 products": the import itself broke off.
                m_import->setEnabled(true);
                m_cancel->setEnabled(true);
                m_cancel->setText(QStringLiteral("Cancel"));
                // Without this reset, a Cancel pressed before the failure would still be in force
                // at the next try.
                m_cancelled->store(false);
                m_import->setText(QStringLiteral("Import %1 Products").arg(m_valid));
                m_progress->setText(QStringLiteral("Import failed: ") + outcome.error);
                m_context.toast(QStringLiteral("Import failed: ") + outcome.error, QStringLiteral("error"));
                m_context.onRefresh(); // whole batches added before the failure are kept
                return;
            }
            close();
            // Sent after close(), so close() must not destroy the dialog on the spot. The cancel
            // flag is not tested here: a stopped import that returns a result is reported through
            // importDone as well.
            emit importDone(*outcome.value);
        });
}

} // namespace kovira
