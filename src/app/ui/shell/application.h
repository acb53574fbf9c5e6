#pragma once

#include <QApplication>

#include <functional>

namespace kovira {

// The program's application object. Its one addition is the last resort: an exception that
// escapes an event handler or a slot is logged and shown, instead of ending the program.
class Application : public QApplication
{
    Q_OBJECT
public:
    Application(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;

    // Who shows the unexpected failure (the main window's toasts); none: only logged.
    static void setUnexpectedFailureHandler(std::function<void(const QString&)> handler);
    static void reportUnexpected(const QString& message);
};

} // namespace kovira
