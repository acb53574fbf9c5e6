#pragma once

#include <QString>

#include <functional>

class QObject;
class QWidget;

namespace kovira {

class OverlayRoot;

namespace dialogs {

// A yes/no question over the window; `onYes` runs when the user agrees. No nested event loop.
// The question goes with `owner` (whose work onYes does). With `keysAgree` the answer starts on
// yes, and Enter or Escape (pressed again, as the key that asked) agree.
void ask(OverlayRoot& root,
         QObject* owner,
         const QString& title,
         const QString& question,
         const QString& yesText,
         const QString& noText,
         const std::function<void()>& onYes,
         bool keysAgree = false);

// File choosers, opened without a nested event loop. A test can answer the next one in advance
// (an empty answer is a cancel); the callback then runs at once.
void openFile(QWidget* parent,
              const QString& title,
              const QString& filter,
              const std::function<void(const QString& path)>& chosen);
void saveFile(QWidget* parent,
              const QString& title,
              const QString& suggestedPath,
              const QString& filter,
              const std::function<void(const QString& path)>& chosen);
void chooseFolder(QWidget* parent, const QString& title, const std::function<void(const QString& path)>& chosen);
void answerNextFileDialog(const QString& path);

} // namespace dialogs
} // namespace kovira
