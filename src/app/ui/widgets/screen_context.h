#pragma once

#include "app/access/session.h"
#include "app/backup/backup_service.h"
#include "app/ui/widgets/guard.h"

#include <QObject>
#include <QVariant>

#include <functional>

namespace kovira {

class AppServices;
class AuditService;
class AuthService;
class CatalogService;
class DataFacade;
class ExpenseService;
class OverlayRoot;
class ParkedSales;
class PermissionService;
class PrintService;
class RefundService;
class SaleService;
class SettingsService;
class ShiftService;
class UpdateService;
class UserService;
class ToastHost;
class MpesaService;

// What every signed-in screen is handed: the services it calls, the signed-in user and the
// permission check, the toast function, the overlay for dialogs, the refresh counter and navigation.
// Lives exactly as long as the signed-in layout.
class ScreenContext : public QObject
{
    Q_OBJECT
public:
    ScreenContext(AppServices& app,
                  OverlayRoot& overlays,
                  ToastHost& toasts,
                  SessionStore& sessionStore,
                  SessionRecord user,
                  QObject* parent = nullptr);

    // Reads for the screens (lists, reports, look-ups).
    DataFacade& db() const;
    // Catalogue changes, checked for the signed-in user.
    CatalogService& catalog() const;
    // The services of one area together, for the screens of that area.
    struct Selling
    {
        SaleService& sales;
        RefundService& refunds;
        ParkedSales& parked;
        MpesaService& mpesa;
    };
    struct Day
    {
        ShiftService& shifts;
        ExpenseService& expenses;
    };
    struct Admin
    {
        UserService& users;
        PermissionService& permissions;
        AuthService& auth;
        AuditService& audit;
        SettingsService& settings;
        UpdateService& updates;
    };
    Selling selling() const;
    Day day() const;
    Admin admin() const;
    PrintService& printing() const;
    // The per-window store (it outlives this sign-in).
    SessionStore& sessionStore() const { return m_sessionStore; }
    OverlayRoot& overlays() const { return m_overlays; }
    // The folder holding the database; empty when it cannot be resolved.
    QString dataFolder() const;
    const SessionRecord& user() const { return m_user; }

    bool can(const QString& permission) const;
    void toast(const QString& message, const QString& kind = QStringLiteral("default")) const;
    // "{message}{path}" for a file just saved, with a button that opens it.
    void toastFile(const QString& message, const QString& path) const;
    // Toasts stay clear of this widget while it shows.
    void keepToastsClearOf(QWidget* widget) const;

    // Every call from a screen into a service goes through here: a failure is logged and shown
    // as an error toast "{prefix}{message}"; nothing escapes into Qt.
    bool guard(const QString& prefix, const std::function<void()>& call) const;
    // A failure as a toast "{prefix}{cause}" in the tone of its kind (none for a cancellation).
    void show(const QString& prefix, const ui::Failure& failure) const;
    template <class F> auto attempt(const QString& prefix, F&& call) const
    {
        return ui::guardedValue(prefix.isEmpty() ? QStringLiteral("screen") : prefix, std::forward<F>(call),
                                [this, prefix](const ui::Failure& f) { show(prefix, f); });
    }

    // The money formatter of a screen: reads `currency_symbol` once, when called.
    std::function<QString(const QVariant&)> moneyFormatter() const;

    int refresh() const { return m_refresh; }
    void onRefresh();

    // The typed backup commands, checked for the signed-in user.
    BackupService backups() const;

signals:
    void refreshChanged(int refresh);
    void navigateRequested(const QString& path);

private:
    AppServices& m_app;
    OverlayRoot& m_overlays;
    ToastHost& m_toasts;
    SessionStore& m_sessionStore;
    SessionRecord m_user;
    int m_refresh = 0;
};

} // namespace kovira
