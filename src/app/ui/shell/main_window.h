#pragma once

#include <atomic>

#include "app/access/session.h"

#include <QMainWindow>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

class QStackedWidget;

namespace kovira {

class InstanceLock;

class AppServices;
class AppShell;
class Host;
class LockScreen;
class OverlayRoot;
class ScreenContext;
class StartupView;
class ToastHost;

// The only window, and who is at the till: start-up, first-run setup, sign-in, the signed-in
// layout, and the lock drawn over it. Owns the application layer's shared objects.
class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit MainWindow(Host& host, QWidget* parent = nullptr);
    ~MainWindow() override;

    AppServices& services() { return *m_services; }
    SessionStore& sessionStore() { return m_sessionStore; }
    ToastHost& toasts() { return *m_toasts; }
    OverlayRoot& overlays() { return *m_root; }
    const std::optional<SessionRecord>& user() const { return m_user; }
    AppShell* shell() const { return m_shell; }
    bool isLocked() const { return !m_lock.isNull(); }

    void lock();
    void unlock();
    void logout();
    // What a restore asks for: by default this program starts again on the same data folder
    // and this run ends (tests put something else here).
    void setRestart(std::function<void()> restart) { m_restart = std::move(restart); }
    // The data folder's lock, for the start-up page to take when launch could not.
    void setInstanceLock(InstanceLock* lock);
    // What follows a started update installer; the restart above unless set.
    void setUpdateRestart(std::function<void()> restart) { m_updateRestart = std::move(restart); }

public slots:
    // The database was replaced: start again on it (after a moment).
    void restartSoon();

signals:
    // The first screen after start-up (setup or sign-in) is on display.
    void startupFinished();
    void signedIn();

private:
    void checkWholeDatabaseDaily();
    static constexpr const char* kWholeCheckKey = "last_whole_check";
    static constexpr int kWholeCheckDelayMs = 3 * 60 * 1000;
    bool m_wholeCheckRunning = false;
    bool m_wholeCheckScheduled = false;
    std::atomic_bool m_stopping = false;
    void showSetup();
    void showSignIn();
    void enterApplication(const SessionRecord& session, bool updateLastLogin);
    void replacePage(QWidget* page);

    std::unique_ptr<AppServices> m_services;
    SessionStore m_sessionStore;
    OverlayRoot* m_root;
    QStackedWidget* m_stack;
    ToastHost* m_toasts;
    StartupView* m_startup;
    QPointer<QWidget> m_page; // setup, sign-in or the signed-in layout
    std::optional<SessionRecord> m_user;
    ScreenContext* m_context = nullptr;
    AppShell* m_shell = nullptr;
    QPointer<LockScreen> m_lock;
    QPointer<QWidget> m_focusBeforeLock;
    std::function<void()> m_restart;
    std::function<void()> m_updateRestart;
};

} // namespace kovira
