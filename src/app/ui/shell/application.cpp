/*
 * Funnels exceptions thrown during event delivery into one reporting function, which logs the text
 * and passes it to a single process-wide callback when one is set.
 */
#include "app/ui/shell/application.h"

#include "host/diag.h"
#include "host/error.h"

namespace kovira {

namespace {

// Built on the first call and empty until set; MainWindow's destructor empties it again, because
// its callback captures the window.
std::function<void(const QString&)>& handler()
{
    static std::function<void(const QString&)> h;
    return h;
}

} // namespace

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {}

bool Application::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const Error& e) {
        reportUnexpected(e.message());
    } catch (const std::exception& e) {
        reportUnexpected(QString::fromUtf8(e.what()));
    } catch (...) {
        reportUnexpected(QStringLiteral("An unexpected error occurred"));
    }
    // After an exception the event counts as not handled.
    return false;
}

void Application::setUnexpectedFailureHandler(std::function<void(const QString&)> h)
{
    handler() = std::move(h);
}

void Application::reportUnexpected(const QString& message)
{
    diag::err(QStringLiteral("[Kovira] unexpected failure: ") + message);
    if (handler())
        handler()(QStringLiteral("Something went wrong: ") + message);
}

} // namespace kovira
