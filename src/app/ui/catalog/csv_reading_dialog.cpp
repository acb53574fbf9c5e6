/*
 * Reads, decodes and parses a CSV file on a worker started by the constructor, then closes and
 * sends the rows on through rowsRead. Errors and an empty result end in a toast instead, and
 * Cancel ends silently. A shared atomic flag carries the stop request to the parser.
 */
#include "app/ui/catalog/csv_reading_dialog.h"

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

CsvReadingDialog::CsvReadingDialog(ScreenContext& context, const QString& path, qint64 maxBytes)
    : ModalDialog(&context.overlays(), QStringLiteral("Reading %1").arg(QFileInfo(path).fileName()), Size::Small),
      m_context(context)
{
    setObjectName(QStringLiteral("csvReadingDialog"));
    m_bar = addProgress(QStringLiteral("Reading the rows of the file…"), QStringLiteral("readingBar"), [this] {
        m_cancelled->store(true);
        close();
    });

    // The worker keeps its own share of the flag, so the flag outlives the dialog if the dialog
    // goes first.
    std::shared_ptr<std::atomic<bool>> cancelled = m_cancelled;
    QPointer<QProgressBar> bar(m_bar);
    runAsync(
        this,
        [path, maxBytes, cancelled, bar] {
            const QString text = csv::decode(userfiles::read(path, maxBytes));
            return csv::parse(
                text,
                [bar](double share) {
                    // Queued to the GUI thread; a share of 0.25 sets the bar to 250.
                    QMetaObject::invokeMethod(
                        qApp,
                        [bar, share] {
                            if (bar)
                                bar->setValue(int(share * 1000));
                        },
                        Qt::QueuedConnection);
                },
                cancelled.get());
        },
        [this](const Outcome<QList<csv::ImportRow>>& outcome) {
            // The user has moved on, so a late result or error is dropped.
            if (m_cancelled->load())
                return;
            close();
            if (!outcome.ok()) {
                m_context.toast(outcome.error, QStringLiteral("error"));
                return;
            }
            if (outcome.value->isEmpty()) {
                m_context.toast(QStringLiteral("No valid rows found in CSV"), QStringLiteral("error"));
                return;
            }
            emit rowsRead(*outcome.value);
        });
    open();
}

CsvReadingDialog::~CsvReadingDialog()
{
    m_cancelled->store(true); // a reading still under way stops early
}

} // namespace kovira
