#pragma once

#include "app/catalog/csv.h"
#include "app/ui/widgets/modal_dialog.h"

#include <atomic>
#include <memory>

class QProgressBar;

namespace kovira {

class ScreenContext;

// Reads and parses a chosen CSV file on a worker, with a progress bar and Cancel, so a file of
// hundreds of thousands of rows never stills the window.
class CsvReadingDialog : public ModalDialog
{
    Q_OBJECT
public:
    CsvReadingDialog(ScreenContext& context, const QString& path, qint64 maxBytes);
    ~CsvReadingDialog() override;

signals:
    // The rows read; not sent when the reading failed or was cancelled.
    void rowsRead(const QList<kovira::csv::ImportRow>& rows);

private:
    ScreenContext& m_context;
    std::shared_ptr<std::atomic<bool>> m_cancelled = std::make_shared<std::atomic<bool>>(false);
    QProgressBar* m_bar;
};

} // namespace kovira
