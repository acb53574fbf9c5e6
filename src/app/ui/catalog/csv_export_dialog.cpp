/*
 * Runs a product export on a worker as soon as the dialog is built and reports the outcome as a
 * toast. The dialog and the worker share one atomic flag: Cancel or the destructor sets it, and
 * the export is handed it to watch. Progress travels the other way, as calls queued to the GUI
 * thread.
 */
#include "app/ui/catalog/csv_export_dialog.h"

#include "app/catalog/catalog_service.h"
#include "app/common/async.h"
#include "app/ui/widgets/screen_context.h"
#include "app/ui/widgets/widgets.h"
#include "host/user_files.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>

namespace kovira {

CsvExportDialog::CsvExportDialog(ScreenContext& context,
                                 const QString& path,
                                 const ProductFilter& filter,
                                 const QList<Category>& categories,
                                 qint64 expectedRows)
    : ModalDialog(&context.overlays(), QStringLiteral("Exporting to %1").arg(QFileInfo(path).fileName()), Size::Small),
      m_context(context)
{
    setObjectName(QStringLiteral("csvExportDialog"));
    m_bar = addProgress(QStringLiteral("Writing %1 products…").arg(QLocale().toString(expectedRows)),
                        QStringLiteral("exportBar"), [this] {
                            // Only the first press gets past exchange, so the toast and the close
                            // happen once.
                            if (m_cancelled->exchange(true))
                                return;
                            m_context.toast(QStringLiteral("Export cancelled: no file was written"));
                            close();
                        });
    std::shared_ptr<std::atomic<bool>> cancelled = m_cancelled;
    QPointer<QProgressBar> bar(m_bar);
    CatalogService* catalog = &context.catalog();
    const qint64 actor = context.user().userId;
    // At least 1, because the progress sum divides by it.
    const qint64 total = qMax<qint64>(1, expectedRows);
    runAsync(
        this,
        [catalog, actor, filter, categories, path, cancelled, bar, total] {
            // A page at a time: a million products take a few MB, not a gigabyte.
            qsizetype count = 0;
            const auto progress = [bar, total](qsizetype written) {
                // Called from the worker, where widgets must not be touched, so the update is
                // queued to the thread of qApp. The pointer is tested there, as the bar may be
                // gone by then.
                QMetaObject::invokeMethod(
                    qApp,
                    [bar, written, total] {
                        // Thousandths of the expected rows: 500 of 2,000 gives 250. The cap holds
                        // the bar at 1000 if more rows are written than expected.
                        if (bar)
                            bar->setValue(int(qMin<qint64>(1000, written * 1000 / total)));
                    },
                    Qt::QueuedConnection);
            };
            userfiles::writeStreamed(path, [&](const auto& put) {
                count = catalog->exportProducts(actor, filter, categories, put, progress, cancelled.get());
            });
            return int(count);
        },
        [this, context = &m_context](const Outcome<int>& outcome) {
            // After Cancel the dialog has already closed and shown its own toast.
            if (m_cancelled->load())
                return;
            close();
            if (!outcome.ok())
                context->toast(outcome.error, QStringLiteral("error"));
            else if (*outcome.value == 0)
                context->toast(QStringLiteral("No products to export"), QStringLiteral("warning"));
            else
                context->toast(QStringLiteral("Exported %1 products").arg(*outcome.value), QStringLiteral("success"));
        });
    open();
}

CsvExportDialog::~CsvExportDialog()
{
    m_cancelled->store(true); // an export still under way stops early, leaving no file
}

} // namespace kovira
