#pragma once

#include "app/catalog/csv.h"
#include "app/ui/widgets/modal_dialog.h"

#include <atomic>
#include <memory>

class QLabel;
class QProgressBar;
class QPushButton;

namespace kovira {

class ScreenContext;

// The import preview: the rows read (through a model, so 300,000 rows cost nothing to show),
// the totals, then the import itself on a worker in batches with a progress bar. Cancel
// during the import stops it and takes back what it added.
class CsvImportDialog : public ModalDialog
{
    Q_OBJECT
public:
    CsvImportDialog(ScreenContext& context, QList<csv::ImportRow> rows, QList<Category> categories);

signals:
    void importDone(const kovira::csv::ImportResult& result);

private:
    void startImport();

    ScreenContext& m_context;
    QList<csv::ImportRow> m_rows;
    QList<Category> m_categories;
    int m_valid = 0;
    bool m_busy = false;
    std::shared_ptr<std::atomic<bool>> m_cancelled = std::make_shared<std::atomic<bool>>(false);
    QLabel* m_progress;
    QProgressBar* m_bar;
    QPushButton* m_cancel;
    QPushButton* m_import;
};

} // namespace kovira
