/*
 * Hands screens the application's services and the toast host, and turns failed calls into toasts.
 * The app, overlays, toasts and session store are held by reference and must outlive this object,
 * while the user record is its own copy. guard() and attempt() both end in show(), which decides
 * whether a failure gets a toast. onRefresh() raises a counter and broadcasts it.
 */
#include "app/ui/widgets/screen_context.h"
#include "app/common/setting_keys.h"

#include "app/common/formatters.h"
#include "app/services/app_services.h"
#include "app/ui/widgets/toast_host.h"
#include "host/diag.h"
#include "host/error.h"

#include <QDir>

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

DataFacade& ScreenContext::db() const
{
    return m_app.db();
}

ScreenContext::Selling ScreenContext::selling() const
{
    return {m_app.saleService(), m_app.refundService(), m_app.parkedSales(), m_app.mpesa()};
}

ScreenContext::Day ScreenContext::day() const
{
    return {m_app.shiftService(), m_app.expenseService()};
}

ScreenContext::Admin ScreenContext::admin() const
{
    // Filled by position: the order must stay that of the fields in Admin, as it must for Selling
    // and Day above.
    return {m_app.users(),        m_app.permissions(),     m_app.auth(),
            m_app.auditService(), m_app.settingsService(), m_app.updates()};
}

CatalogService& ScreenContext::catalog() const
{
    return m_app.catalogService();
}

BackupService ScreenContext::backups() const
{
    return m_app.backups();
}

QString ScreenContext::dataFolder() const
{
    try {
        // Only Error is turned into an empty folder; an exception of another type passes through.
        return m_app.host().paths().dataDir();
    } catch (const Error&) {
        return {};
    }
}

PrintService& ScreenContext::printing() const
{
    return m_app.printing();
}

bool ScreenContext::can(const QString& permission) const
{
    // The role comes from the copy taken at construction, so a role changed later in storage is
    // not seen by this context.
    return m_app.permissions().hasPermission(m_user.role, permission);
}

void ScreenContext::toast(const QString& message, const QString& kind) const
{
    m_toasts.show(message, kind);
}

void ScreenContext::toastFile(const QString& message, const QString& path) const
{
    m_toasts.showFile(message + QDir::toNativeSeparators(path), path);
}

void ScreenContext::keepToastsClearOf(QWidget* widget) const
{
    m_toasts.keepClearOf(widget);
}

bool ScreenContext::guard(const QString& prefix, const std::function<void()>& call) const
{
    // An empty prefix is replaced by "screen" only for guarded(); the callback keeps the empty
    // one, so the toast then begins with the failure's own words.
    return ui::guarded(prefix.isEmpty() ? QStringLiteral("screen") : prefix, call,
                       [this, prefix](const ui::Failure& f) { show(prefix, f); });
}

void ScreenContext::show(const QString& prefix, const ui::Failure& failure) const
{
    if (failure.kind == ErrorKind::Cancelled)
        return; // stopped on purpose: nothing went wrong
    toast(prefix + failure.words(), failure.tone());
}

std::function<QString(const QVariant&)> ScreenContext::moneyFormatter() const
{
    QString symbol;
    try {
        symbol = m_app.settingsService().getSetting(settings::currencySymbol.key()).value_or(QString());
    } catch (const Error& e) {
        diag::err(QStringLiteral("Could not read the currency symbol: ") + e.message());
    }
    // The symbol is captured by value, so the formatter does not depend on this object's lifetime,
    // but a changed currency needs a new formatter.
    return [symbol](const QVariant& value) { return format::money(value, symbol); };
}

void ScreenContext::onRefresh()
{
    // Raised before the signal, so a slot that calls refresh() reads the same number it was
    // passed.
    ++m_refresh;
    emit refreshChanged(m_refresh);
}

} // namespace kovira
