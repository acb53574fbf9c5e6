#pragma once

#include <QString>

#include <functional>
#include <optional>
#include <type_traits>

namespace kovira::ui {

// Runs one call into a service from a screen. A failure never escapes (an exception out of a
// slot would end the program): it is logged with `what`, and its text is handed to `show` — a
// toast, the screen's notice or a dialog's error line. Answers whether the call succeeded.
bool guarded(const QString& what, const std::function<void()>& call, const std::function<void(const QString&)>& show);

// The same for a call with a result: the value, or nothing after the failure was shown.
template <class F>
auto guardedValue(const QString& what, F&& call, const std::function<void(const QString&)>& show)
    -> std::optional<std::invoke_result_t<F>>
{
    std::optional<std::invoke_result_t<F>> result;
    guarded(
        what, [&] { result.emplace(call()); }, show);
    return result;
}

} // namespace kovira::ui
