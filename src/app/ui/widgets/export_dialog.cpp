/*
 * Runs a caller's writer on a worker while the dialog shows progress, then closes and reports the
 * outcome in a toast. The constructor does it all: it builds the bar, starts the work and opens
 * the dialog. The two threads share only the cancel flag; progress goes back as calls queued to
 * the window's thread. Cancelling takes effect when the writer checks the flag it is handed.
 */
#include "app/ui/widgets/export_dialog.h"

#include "app/common/async.h"
#include "app/ui/widgets/screen_context.h"
#include "app/ui/widgets/widgets.h"
#include "host/user_files.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLocale>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>

namespace kovira {

ExportDialog::ExportDialog(
    ScreenContext& context, const QString& path, const QString& noun, qint64 expectedRows, Writer write)
    : ModalDialog(&context.overlays(), QStringLiteral("Exporting to %1").arg(QFileInfo(path).fileName()), Size::Small),
      m_context(context)
{
    setObjectName(QStringLiteral("csvExportDialog"));
    m_bar = addProgress(expectedRows > 0 ? QStringLiteral("Writing %1 %2…").arg(QLocale().toString(expectedRows), noun)
                                         : QStringLiteral("Writing %1…").arg(noun),
                        QStringLiteral("exportBar"), [this] {
                            // exchange() answers the old value, so only the first request shows
                            // the toast and closes; the button and closeRequested both lead here.
                            if (m_cancelled->exchange(true))
                                return;
                            m_context.toast(QStringLiteral("Export cancelled: no file was written"));
                            close();
                        });
    // An empty range makes the bar show a busy animation instead of a share done.
    if (expectedRows <= 0)
        m_bar->setRange(0, 0);
    // The worker holds its own reference, so the flag outlives a dialog that is destroyed while
    // the writer still runs.
    std::shared_ptr<std::atomic<bool>> cancelled = m_cancelled;
    QPointer<QProgressBar> bar(m_bar);
    const qint64 total = qMax<qint64>(1, expectedRows);
    const bool counted = expectedRows > 0;
    runAsync(
        this,
        [write = std::move(write), path, cancelled, bar, total, counted] {
            // A page at a time: a million rows take a few MB, not a gigabyte.
            qsizetype count = 0;
            const Progress progress = [bar, total, counted](qsizetype written) {
                if (!counted)
                    return;
                // Widgets may be touched only on the window's thread. The call is queued to qApp,
                // which does not go away with the dialog, and the bar is checked on arrival
                // because it may be gone by then.
                QMetaObject::invokeMethod(
                    qApp,
                    [bar, written, total] {
                        if (bar)
                            bar->setValue(int(qMin<qint64>(1000, written * 1000 / total)));
                    },
                    Qt::QueuedConnection);
            };
            userfiles::writeStreamed(path, [&](const Put& put) { count = write(put, progress, cancelled.get()); });
            return qint64(count);
        },
        [this, context = &m_context, noun](const Outcome<qint64>& outcome) {
            // Cancel has already shown its toast and closed the dialog, so a result arriving late
            // is ignored.
            if (m_cancelled->load())
                return;
            close();
            if (!outcome.ok())
                context->toast(outcome.error, QStringLiteral("error"));
            else if (*outcome.value == 0)
                context->toast(QStringLiteral("No %1 to export").arg(noun), QStringLiteral("warning"));
            else
                context->toast(QStringLiteral("Exported %1 %2").arg(*outcome.value).arg(noun),
                               QStringLiteral("success"));
        });
    open();
}

ExportDialog::~ExportDialog()
{
    m_cancelled->store(true); // an export still under way stops early, leaving no file
}

} // namespace kovira
