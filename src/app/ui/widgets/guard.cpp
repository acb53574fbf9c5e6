#include "app/ui/widgets/guard.h"

#include "host/diag.h"
#include "host/error.h"

namespace kovira::ui {

bool guarded(const QString& what, const std::function<void()>& call, const std::function<void(const QString&)>& show)
{
    QString message;
    try {
        call();
        return true;
    } catch (const Error& e) {
        message = e.message();
    } catch (const std::exception& e) {
        message = QString::fromUtf8(e.what());
    } catch (...) {
        message = QStringLiteral("An unexpected error occurred");
    }
    diag::err(QStringLiteral("[%1] failed: %2").arg(what, message));
    if (show)
        show(message);
    return false;
}

} // namespace kovira::ui
