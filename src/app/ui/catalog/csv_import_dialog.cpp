#include "app/ui/catalog/csv_import_dialog.h"

#include "app/catalog/catalog_service.h"
#include "app/services/app_services.h"
#include "app/shell/async.h"
#include "app/ui/catalog/badge_delegate.h"
#include "app/ui/shell/screen_context.h"
#include "app/ui/widgets/widgets.h"

#include <QCoreApplication>
#include <QHeaderView>
#include <QPointer>
#include <QTableWidget>

namespace kovira {

CsvImportDialog::CsvImportDialog(ScreenContext& context, QList<csv::ImportRow> rows, QList<Category> categories)
    : ModalDialog(
          &context.overlays(), QStringLiteral("Import Products — %1 rows detected").arg(rows.size()), Size::Large),
      m_context(context), m_rows(std::move(rows)), m_categories(std::move(categories))
{
    setObjectName(QStringLiteral("csvImportDialog"));
    for (const csv::ImportRow& r : m_rows)
        m_valid += r.valid() ? 1 : 0;
    const int invalid = int(m_rows.size()) - m_valid;
    QString summary = QStringLiteral("%1 valid").arg(m_valid);
    if (invalid > 0)
        summary += QStringLiteral(", %1 will be skipped").arg(invalid);
    summary += QStringLiteral(" — categories not found will default to General.");
    bodyLayout()->addWidget(ui::label(summary, QStringLiteral("importSummary"), body()));

    const auto money = context.moneyFormatter();
    auto* table = new QTableWidget(int(m_rows.size()), 7, body());
    table->setObjectName(QStringLiteral("importTable"));
    table->setHorizontalHeaderLabels({"Name", "SKU", "Category", "Price", "Cost", "Stock", "Status"});
    table->verticalHeader()->hide();
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionMode(QAbstractItemView::NoSelection);
    table->setItemDelegateForColumn(6, new BadgeDelegate(table));
    table->setMinimumHeight(260);
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    table->horizontalHeader()->setStretchLastSection(true);
    // Thousands of rows stay quick: items only, no widgets.
    for (int i = 0; i < m_rows.size(); ++i) {
        const csv::ImportRow& r = m_rows.at(i);
        bool known = r.category.isEmpty();
        for (const Category& c : m_categories)
            known = known || c.name.compare(r.category, Qt::CaseInsensitive) == 0;
        const QStringList cells = {r.name,
                                   r.sku.isEmpty() ? QStringLiteral("auto") : r.sku,
                                   r.category.isEmpty() ? QStringLiteral("—")
                                                        : (known ? r.category : r.category + QStringLiteral(" ⚠")),
                                   r.valid() ? money(r.selling_price) : r.problem(),
                                   money(r.cost_price),
                                   QString::number(r.opening_stock),
                                   r.valid() ? QStringLiteral("Import") : QStringLiteral("Skip")};
        for (int c = 0; c < cells.size(); ++c) {
            auto* item = new QTableWidgetItem(cells.at(c));
            if (!r.valid())
                item->setBackground(QColor(QStringLiteral("#fef2f2")));
            if (c == 2 && !known)
                item->setForeground(QColor(QStringLiteral("#b45309")));
            table->setItem(i, c, item);
        }
        table->item(i, 6)->setData(BadgeDelegate::kToneRole,
                                   r.valid() ? QStringLiteral("green") : QStringLiteral("red"));
    }
    bodyLayout()->addWidget(table);
    bodyLayout()->addWidget(
        ui::label(QStringLiteral("Rows whose SKU is already used by another product are skipped, "
                                 "never merged. Leave the sku column blank to have SKUs generated."),
                  QStringLiteral("fieldHint"), body()));
    m_progress = ui::label(QString(), QStringLiteral("importProgress"), body());
    m_progress->hide();
    bodyLayout()->addWidget(m_progress);

    m_cancel = ui::button(QStringLiteral("Cancel"), QStringLiteral("cancelButton"), this);
    m_cancel->setProperty("secondary", true);
    m_import = ui::button(QStringLiteral("Import %1 Products").arg(m_valid), QStringLiteral("importRowsButton"), this);
    m_import->setProperty("primary", true);
    m_import->setEnabled(m_valid > 0);
    footer()->addWidget(m_cancel);
    footer()->addWidget(m_import);
    connect(m_cancel, &QPushButton::clicked, this, &QWidget::close);
    connect(this, &ModalDialog::closeRequested, this, [this] {
        if (!m_busy)
            close();
    });
    connect(m_import, &QPushButton::clicked, this, &CsvImportDialog::startImport);
    open();
}

void CsvImportDialog::startImport()
{
    m_busy = true;
    m_import->setEnabled(false);
    m_cancel->setEnabled(false);
    m_import->setText(QStringLiteral("Importing…"));
    m_progress->show();
    m_progress->setText(QStringLiteral("Imported 0 of %1…").arg(m_valid));
    CatalogService* catalog = &m_context.catalog();
    const qint64 actor = m_context.user().userId;
    const QList<csv::ImportRow> rows = m_rows;
    const QList<Category> categories = m_categories;
    QPointer<QLabel> progress(m_progress);
    const qsizetype total = rows.size();
    runAsync(
        this,
        [catalog, actor, rows, categories, progress, total] {
            catalog->requireImport(actor);
            return csv::importRows(catalog->store(), rows, categories, [progress, total](int done) {
                QMetaObject::invokeMethod(
                    qApp,
                    [progress, done, total] {
                        if (progress)
                            progress->setText(QStringLiteral("Processed %1 of %2 rows…").arg(done).arg(total));
                    },
                    Qt::QueuedConnection);
            });
        },
        [this](const Outcome<csv::ImportResult>& outcome) {
            m_busy = false;
            if (!outcome.ok()) {
                // Never reported as "Imported 0 products": the import itself broke off.
                m_import->setEnabled(true);
                m_cancel->setEnabled(true);
                m_import->setText(QStringLiteral("Import %1 Products").arg(m_valid));
                m_progress->setText(QStringLiteral("Import failed: ") + outcome.error);
                m_context.toast(QStringLiteral("Import failed: ") + outcome.error, QStringLiteral("error"));
                m_context.onRefresh(); // rows added before the failure are kept, as each row stands alone
                return;
            }
            close();
            emit importDone(*outcome.value);
        });
}

} // namespace kovira
