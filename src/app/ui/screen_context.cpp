/*
 * Gives the screens one object for permission checks, toasts, money formatting and refresh
 * signals, passing the work on to services and hosts it holds by reference.
 */
#include "app/ui/screen_context.h"

#include "app/data/app_services.h"
#include "app/shell/formatters.h"
#include "app/ui/toast_host.h"
#include "host/error.h"

namespace kovira {

ScreenContext::ScreenContext(
    AppServices& app, OverlayRoot& overlays, ToastHost& toasts, SessionRecord user, QObject* parent)
    : QObject(parent), m_app(app), m_overlays(overlays), m_toasts(toasts), m_user(std::move(user))
{
}

bool ScreenContext::can(const QString& permission) const
{
    return m_app.permissions().hasPermission(m_user.role, permission);
}

void ScreenContext::toast(const QString& message, const QString& kind) const
{
    m_toasts.show(message, kind);
}

std::function<QString(const QVariant&)> ScreenContext::moneyFormatter() const
{
    QString symbol;
    try {
        // Read once per call and copied into the returned function, so a formatter keeps its
        // symbol after the setting changes. A failed read leaves it empty.
        symbol = m_app.services().settingsService().getSetting(QStringLiteral("currency_symbol")).value_or(QString());
    } catch (const Error&) {
    }
    return [symbol](const QVariant& value) { return format::money(value, symbol); };
}

void ScreenContext::onRefresh()
{
    ++m_refresh;
    emit refreshChanged(m_refresh);
}

} // namespace kovira
