#pragma once

#include "app/catalog/catalog_types.h"
#include "app/ui/widgets/modal_dialog.h"

#include <atomic>
#include <memory>

class QProgressBar;

namespace kovira {

class ScreenContext;

// Writes the filtered catalogue to a CSV file on a worker, with a progress bar and Cancel: the
// file appears only when complete, and a cancelled export leaves nothing behind.
class CsvExportDialog : public ModalDialog
{
    Q_OBJECT
public:
    CsvExportDialog(ScreenContext& context,
                    const QString& path,
                    const ProductFilter& filter,
                    const QList<Category>& categories,
                    qint64 expectedRows);
    ~CsvExportDialog() override;

private:
    ScreenContext& m_context;
    std::shared_ptr<std::atomic<bool>> m_cancelled = std::make_shared<std::atomic<bool>>(false);
    QProgressBar* m_bar;
};

} // namespace kovira
