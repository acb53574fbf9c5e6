#pragma once

#include "app/catalog/csv.h"
#include "app/ui/widgets/modal_dialog.h"

class QLabel;
class QPushButton;

namespace kovira {

class ScreenContext;

// The import preview: every row read, which will be imported, then the import itself on a
// worker with progress (the window keeps working; the dialog cannot be closed meanwhile).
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
    QLabel* m_progress;
    QPushButton* m_cancel;
    QPushButton* m_import;
};

} // namespace kovira
