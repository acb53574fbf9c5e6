#pragma once

#include "app/ui/widgets/modal_dialog.h"

#include <QByteArray>

#include <atomic>
#include <functional>
#include <memory>

class QProgressBar;

namespace kovira {

class ScreenContext;

// Writes a CSV file on a worker, with a progress bar and Cancel: the file appears only when
// complete, and a cancelled export leaves nothing behind.
class ExportDialog : public ModalDialog
{
    Q_OBJECT
public:
    using Put = std::function<void(const QByteArray&)>;
    using Progress = std::function<void(qsizetype)>;
    // Runs on the worker: hands the file to `put` piece by piece and answers the rows written.
    using Writer = std::function<qsizetype(const Put& put, const Progress& progress, const std::atomic<bool>* cancel)>;

    // `noun` names the rows ("products", "sale lines"); `expectedRows` 0 when unknown (the bar
    // then only shows it is busy).
    ExportDialog(ScreenContext& context, const QString& path, const QString& noun, qint64 expectedRows, Writer write);
    ~ExportDialog() override;

private:
    ScreenContext& m_context;
    std::shared_ptr<std::atomic<bool>> m_cancelled = std::make_shared<std::atomic<bool>>(false);
    QProgressBar* m_bar;
};

} // namespace kovira
