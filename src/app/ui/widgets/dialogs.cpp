/*
 * Puts questions and file choosers in front of the user and returns at once; the answer arrives
 * later through a callback. The three choosers differ only in the mode, start path and filter they
 * pass to runFileDialog(), which first looks for an answer left by answerNextFileDialog() and
 * opens a real dialog only without one. ask() builds its question on ModalDialog, and saying no
 * simply closes it, with no callback.
 */
#include "app/ui/widgets/dialogs.h"

#include "app/ui/widgets/modal_dialog.h"
#include "app/ui/widgets/widgets.h"
#include "host/error.h"
#include "host/user_files.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QVBoxLayout>

#include <optional>

namespace kovira::dialogs {

namespace {

// One slot for the whole process. No value means a real dialog opens; a value that is an empty
// string means the user cancelled.
std::optional<QString>& presetAnswer()
{
    static std::optional<QString> answer;
    return answer;
}

// Where a file or folder is picked from: the shop's documents, not the folder the program was
// started from (on Windows, its install folder).
QString startFolder()
{
    try {
        return userfiles::documentsDir();
    } catch (const Error&) {
        return QDir::homePath();
    }
}

void runFileDialog(QWidget* parent,
                   QFileDialog::AcceptMode mode,
                   const QString& title,
                   const QString& path,
                   const QString& filter,
                   const std::function<void(const QString&)>& chosen,
                   bool folder = false)
{
    if (auto& preset = presetAnswer()) {
        const QString answer = *preset;
        // The slot is emptied before the callback runs, so a chooser opened from within the
        // callback does not get the same answer again.
        preset.reset();
        if (!answer.isEmpty())
            chosen(answer);
        return;
    }
    auto* dialog = new QFileDialog(parent, title, path, filter);
    dialog->setAcceptMode(mode);
    if (folder) {
        dialog->setFileMode(QFileDialog::Directory);
        dialog->setOption(QFileDialog::ShowDirsOnly);
    } else {
        // Opening needs a file that exists; saving must also accept a name that does not exist
        // yet.
        dialog->setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    }
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // With parent as the context, the callback is dropped if parent is destroyed first. Cancelling
    // emits no fileSelected, so chosen is not called then.
    QObject::connect(dialog, &QFileDialog::fileSelected, parent, chosen);
    dialog->open();
}

// Escape on the dialog presses `yes` instead of closing it.
class EscapeAgrees : public QObject
{
public:
    EscapeAgrees(QWidget* dialog, QPushButton* yes) : QObject(dialog), m_yes(yes) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            m_yes->click();
            // Consumed here, or the key would go on to the dialog, whose own Escape handling asks
            // to close, which means no.
            return true;
        }
        return false;
    }

private:
    QPushButton* m_yes;
};

} // namespace

void ask(OverlayRoot& root,
         QObject* owner,
         const QString& title,
         const QString& question,
         const QString& yesText,
         const QString& noText,
         const std::function<void()>& onYes,
         bool keysAgree)
{
    auto* dialog = new ModalDialog(&root, title, ModalDialog::Size::Small);
    dialog->setObjectName(QStringLiteral("confirmDialog"));
    dialog->setOwner(owner);
    // Read before open(), which moves the focus to the dialog.
    dialog->returnFocusTo(QApplication::focusWidget());
    dialog->bodyLayout()->addWidget(ui::label(question, QStringLiteral("confirmText"), dialog->body()));
    auto* no = ui::button(noText, QStringLiteral("confirmNo"), dialog);
    no->setProperty("secondary", true);
    auto* yes = ui::button(yesText, QStringLiteral("confirmYes"), dialog);
    yes->setProperty("primary", true);
    dialog->footer()->addWidget(no);
    dialog->footer()->addWidget(yes);
    // The close button, Escape and a click on the backdrop all arrive as closeRequested and count
    // as no.
    QObject::connect(dialog, &ModalDialog::closeRequested, dialog, &QWidget::close);
    QObject::connect(no, &QPushButton::clicked, dialog, &QWidget::close);
    QObject::connect(yes, &QPushButton::clicked, dialog, [dialog, onYes] {
        // Closed first, so that onYes can open another dialog or move the focus without this one
        // on top. Deletion on close is deferred, so the captured onYes is still there for the
        // call.
        dialog->close();
        onYes();
    });
    dialog->open();
    // This comes after open(), which focuses the dialog itself and would take the focus from the
    // yes button.
    if (keysAgree) {
        // Outside a QDialog a focused push button answers Enter only when it is auto-default or
        // default.
        yes->setAutoDefault(true);
        yes->setDefault(true);
        auto* escape = new EscapeAgrees(dialog, yes);
        // An event filter sees only the objects it is installed on, so the dialog and both buttons
        // each get it; Escape then agrees whichever of them has the focus.
        dialog->installEventFilter(escape);
        yes->installEventFilter(escape);
        no->installEventFilter(escape);
        yes->setFocus();
    }
}

void openFile(QWidget* parent,
              const QString& title,
              const QString& filter,
              const std::function<void(const QString&)>& chosen)
{
    runFileDialog(parent, QFileDialog::AcceptOpen, title, startFolder(), filter, chosen);
}

void saveFile(QWidget* parent,
              const QString& title,
              const QString& suggestedPath,
              const QString& filter,
              const std::function<void(const QString&)>& chosen)
{
    runFileDialog(parent, QFileDialog::AcceptSave, title, suggestedPath, filter, chosen);
}

void chooseFolder(QWidget* parent, const QString& title, const std::function<void(const QString&)>& chosen)
{
    runFileDialog(parent, QFileDialog::AcceptOpen, title, startFolder(), QString(), chosen, true);
}

void answerNextFileDialog(const QString& path)
{
    // Replaces an answer not yet used; it waits for the next chooser of whichever kind.
    presetAnswer() = path;
}

} // namespace kovira::dialogs
