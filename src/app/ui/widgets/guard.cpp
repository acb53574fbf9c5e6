/*
 * Turns an exception from a service call into a log line and a Failure for the screen to show.
 * guarded() does the catching, while tone() and words() turn the kind of failure into a style and
 * a text.
 */
#include "app/ui/widgets/guard.h"

#include "host/diag.h"

namespace kovira::ui {

QString Failure::tone() const
{
    switch (kind) {
    case ErrorKind::Validation:
    case ErrorKind::Permission:
    case ErrorKind::Conflict:
    case ErrorKind::NotFound:
    case ErrorKind::Busy:
    case ErrorKind::TooManyAttempts:
        return QStringLiteral("warning");
    case ErrorKind::Cancelled:
        // An empty tone marks a cancellation as nothing to show.
        return QString();
    case ErrorKind::DiskFull:
    case ErrorKind::Io:
    case ErrorKind::Network:
    case ErrorKind::Other:
        break;
    }
    return QStringLiteral("error");
}

QString Failure::words() const
{
    if (kind == ErrorKind::Busy)
        return message + QStringLiteral(" — another task is using the database; try again in a moment.");
    return message;
}

bool guarded(const QString& what, const std::function<void()>& call, const std::function<void(const Failure&)>& show)
{
    Failure failure;
    try {
        call();
        // Error is caught first because it carries its own kind; whatever else is thrown becomes
        // Other.
        return true;
    } catch (const Error& e) {
        failure = {e.message(), e.kind()};
    } catch (const std::exception& e) {
        failure = {QString::fromUtf8(e.what()), ErrorKind::Other};
    } catch (...) {
        failure = {QStringLiteral("An unexpected error occurred"), ErrorKind::Other};
    }
    diag::err(QStringLiteral("[%1] failed: %2").arg(what, failure.message));
    // An empty show is allowed: the failure is then only logged.
    if (show)
        show(failure);
    return false;
}

} // namespace kovira::ui
