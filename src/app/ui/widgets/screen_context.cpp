#include "app/ui/widgets/screen_context.h"

#include "app/common/formatters.h"
#include "app/services/app_services.h"
#include "app/ui/widgets/toast_host.h"
#include "host/diag.h"
#include "host/error.h"

namespace kovira {

ScreenContext::ScreenContext(AppServices& app,
                             OverlayRoot& overlays,
                             ToastHost& toasts,
                             SessionStore& sessionStore,
                             SessionRecord user,
                             QObject* parent)
    : QObject(parent), m_app(app), m_overlays(overlays), m_toasts(toasts), m_sessionStore(sessionStore),
      m_user(std::move(user))
{
}

UpdateService& ScreenContext::updates() const
{
    return m_app.updates();
}

DataFacade& ScreenContext::db() const
{
    return m_app.db();
}

CatalogService& ScreenContext::catalog() const
{
    return m_app.services().catalogService();
}

SaleService& ScreenContext::saleService() const
{
    return m_app.services().saleService();
}

BackupService ScreenContext::backups() const
{
    return BackupService(m_app.host(), m_app.services().access());
}

RefundService& ScreenContext::refundService() const
{
    return m_app.services().refundService();
}

ExpenseService& ScreenContext::expenseService() const
{
    return m_app.services().expenseService();
}

ShiftService& ScreenContext::shiftService() const
{
    return m_app.services().shiftService();
}

QString ScreenContext::dataFolder() const
{
    try {
        return m_app.host().paths().dataDir();
    } catch (const Error&) {
        return {};
    }
}

AuditService& ScreenContext::auditService() const
{
    return m_app.services().auditService();
}

SettingsService& ScreenContext::settingsService() const
{
    return m_app.services().settingsService();
}

UserService& ScreenContext::users() const
{
    return m_app.users();
}

PermissionService& ScreenContext::permissions() const
{
    return m_app.permissions();
}

AuthService& ScreenContext::auth() const
{
    return m_app.auth();
}

PrintService& ScreenContext::printing() const
{
    return m_app.printing();
}

bool ScreenContext::can(const QString& permission) const
{
    return m_app.permissions().hasPermission(m_user.role, permission);
}

void ScreenContext::toast(const QString& message, const QString& kind) const
{
    m_toasts.show(message, kind);
}

void ScreenContext::keepToastsClearOf(QWidget* widget) const
{
    m_toasts.keepClearOf(widget);
}

bool ScreenContext::guard(const QString& prefix, const std::function<void()>& call) const
{
    return ui::guarded(prefix.isEmpty() ? QStringLiteral("screen") : prefix, call,
                       [this, prefix](const QString& m) { toast(prefix + m, QStringLiteral("error")); });
}

std::function<QString(const QVariant&)> ScreenContext::moneyFormatter() const
{
    QString symbol;
    try {
        symbol = m_app.services().settingsService().getSetting(QStringLiteral("currency_symbol")).value_or(QString());
    } catch (const Error& e) {
        diag::err(QStringLiteral("Could not read the currency symbol: ") + e.message());
    }
    return [symbol](const QVariant& value) { return format::money(value, symbol); };
}

void ScreenContext::onRefresh()
{
    ++m_refresh;
    emit refreshChanged(m_refresh);
}

} // namespace kovira
