#pragma once

#include "host/error.h"

#include <QString>

#include <functional>
#include <optional>
#include <type_traits>

namespace kovira::ui {

// A call that failed, as a screen shows it: the cause and its kind.
struct Failure
{
    QString message;
    ErrorKind kind = ErrorKind::Other;

    // The toast's tone for the kind: a refusal or a conflict is a warning the user can act on;
    // a broken disk, file or connection is an error; a cancellation is nothing to show.
    QString tone() const;
    // What to say: the cause, with advice where the kind has one (a busy or full disk).
    QString words() const;
};

// Runs one call into a service from a screen. A failure never escapes (an exception out of a
// slot would end the program): it is logged with `what`, and handed to `show` — a toast, the
// screen's notice or a dialog's error line. Answers whether the call succeeded.
bool guarded(const QString& what, const std::function<void()>& call, const std::function<void(const Failure&)>& show);

// The same for a call with a result: the value, or nothing after the failure was shown.
template <class F>
auto guardedValue(const QString& what, F&& call, const std::function<void(const Failure&)>& show)
    -> std::optional<std::invoke_result_t<F>>
{
    std::optional<std::invoke_result_t<F>> result;
    guarded(
        what, [&] { result.emplace(call()); }, show);
    return result;
}

} // namespace kovira::ui
