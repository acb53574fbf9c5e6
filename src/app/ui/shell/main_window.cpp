#include "app/ui/shell/main_window.h"

#include "app/services/app_services.h"
#include "app/ui/shell/app_shell.h"
#include "app/ui/shell/application.h"
#include "app/ui/shell/lock_screen.h"
#include "app/ui/shell/setup_wizard.h"
#include "app/ui/shell/sign_in_screen.h"
#include "app/ui/shell/startup_view.h"
#include "app/ui/widgets/glyphs.h"
#include "app/ui/widgets/modal_dialog.h"
#include "app/ui/widgets/overlay_root.h"
#include "app/ui/widgets/screen_context.h"
#include "app/ui/widgets/toast_host.h"
#include "app_identity.h"
#include "host/database_check.h"
#include "host/diag.h"
#include "host/error.h"

#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QFutureWatcher>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStackedWidget>
#include <QtConcurrent/QtConcurrentRun>
#include <QThreadPool>
#include <QTimer>

namespace kovira {

MainWindow::MainWindow(Host& host, QWidget* parent)
    : QMainWindow(parent), m_services(std::make_unique<AppServices>(host))
{
    setObjectName(QStringLiteral("main"));
    setWindowTitle(QString::fromUtf8(identity::kWindowTitle));
    resize(1280, 630); // the size when restored from maximized

    QFile theme(QStringLiteral(":/kovira/theme.qss"));
    if (theme.open(QIODevice::ReadOnly))
        setStyleSheet(QString::fromUtf8(theme.readAll()));

    m_root = new OverlayRoot(this);
    m_stack = new QStackedWidget(m_root);
    m_stack->setObjectName(QStringLiteral("pageStack"));
    m_root->setContent(m_stack);
    setCentralWidget(m_root);
    m_toasts = new ToastHost(m_root);
    ui::prepareGlyphs(); // while the start-up check runs

    m_startup = new StartupView(*m_services, m_stack);
    m_stack->addWidget(m_startup);
    connect(m_startup, &StartupView::setupRequired, this, [this] {
        showSetup();
        emit startupFinished();
    });
    connect(m_startup, &StartupView::signInRequired, this, [this] {
        showSignIn();
        emit startupFinished();
    });

    // The facade exists once the window does; opening the database starts on the first turn
    // of the event loop so the first page paints before any work.
    QTimer::singleShot(0, m_startup, &StartupView::start);
    Application::setUnexpectedFailureHandler(
        [this](const QString& message) { m_toasts->show(message, QStringLiteral("error")); });
    // Process control for updates: the installer runs, then this program starts again.
    m_services->updates().setRestart([this] {
        if (m_updateRestart)
            m_updateRestart();
        else if (m_restart)
            m_restart();
    });
}

MainWindow::~MainWindow()
{
    m_stopping = true; // a whole-file check in the background ends at once
    Application::setUnexpectedFailureHandler({});
    delete m_root; // screens go before the services they use
    QThreadPool::globalInstance()->waitForDone();
}

void MainWindow::replacePage(QWidget* page)
{
    if (m_page) {
        m_stack->removeWidget(m_page);
        m_page->deleteLater();
    }
    m_page = page;
    m_stack->addWidget(page);
    m_stack->setCurrentWidget(page);
}

void MainWindow::setInstanceLock(InstanceLock* lock)
{
    m_startup->setInstanceLock(lock);
}

void MainWindow::showSetup()
{
    auto* wizard = new SetupWizard(*m_services);
    connect(wizard, &SetupWizard::setupCompleted, this, [this](const SessionRecord& session) {
        // A new shop's first copy: only now is there a whole database of a set-up shop.
        m_services->host().runStartupHook();
        m_services->auth().recordLogin(session, QStringLiteral("after setup"));
        enterApplication(session, false);
    });
    replacePage(wizard);
}

void MainWindow::showSignIn()
{
    QString businessLine = QStringLiteral("Point of Sale");
    const QString stored = m_services->host().localStore().item(kBusinessKey);
    const QString name = QJsonDocument::fromJson(stored.toUtf8()).object().value(u"business_name").toString();
    if (!name.isEmpty())
        businessLine = name;
    auto* screen = new SignInScreen(*m_services, businessLine);
    connect(screen, &SignInScreen::signedIn, this,
            [this](const SessionRecord& session) { enterApplication(session, true); });
    replacePage(screen);
}

void MainWindow::enterApplication(const SessionRecord& session, bool updateLastLogin)
{
    m_user = session;
    m_sessionStore.setItem(kSessionKey,
                           QString::fromUtf8(QJsonDocument(session.toJson()).toJson(QJsonDocument::Compact)));
    QString permissionsFailure;
    try {
        m_services->permissions().loadCache(); // before the layout makes its first check
    } catch (const Error& e) {
        permissionsFailure = QStringLiteral("Could not load role permissions: ") + e.message();
        diag::err(permissionsFailure);
    }
    if (updateLastLogin) {
        UserService* users = &m_services->users();
        const qint64 id = session.userId;
        (void)QtConcurrent::run([users, id] {
            try {
                users->updateUserLastLogin(id);
                diag::out(QStringLiteral("User %1 last login updated").arg(id));
            } catch (const Error& e) {
                diag::err(QStringLiteral("[Session] last login not updated: ") + e.message());
            }
        });
    }
    m_context = new ScreenContext(*m_services, *m_root, *m_toasts, m_sessionStore, session, this);
    m_shell = new AppShell(*m_context);
    connect(m_shell, &AppShell::lockRequested, this, &MainWindow::lock);
    connect(m_shell, &AppShell::logoutRequested, this, &MainWindow::logout);
    replacePage(m_shell);
    m_shell->navigate(QStringLiteral("/pos"));
    if (!permissionsFailure.isEmpty())
        m_toasts->show(permissionsFailure, QStringLiteral("error"));
    // A while after the first sign-in, once the day's backup (a byte-for-byte copy) is usually
    // made: the check then reads pages the copy left in memory.
    if (!m_wholeCheckScheduled) {
        m_wholeCheckScheduled = true;
        QTimer::singleShot(kWholeCheckDelayMs, this, &MainWindow::checkWholeDatabaseDaily);
    }
    emit signedIn();
}

void MainWindow::checkWholeDatabaseDaily()
{
    // Start-up reads only what answers in milliseconds; every page is read here, once a day, in
    // the background, while the shop sells.
    const QString today = QDateTime::currentDateTimeUtc().date().toString(Qt::ISODate);
    if (m_wholeCheckRunning || m_services->host().localStore().item(QLatin1String(kWholeCheckKey)) == today)
        return;
    QString path;
    try {
        path = m_services->host().paths().databasePath();
    } catch (const Error&) {
        return;
    }
    m_wholeCheckRunning = true;
    auto* watcher = new QFutureWatcher<std::optional<QString>>(this);
    connect(watcher, &QFutureWatcher<std::optional<QString>>::finished, this, [this, watcher, today] {
        const std::optional<QString> problem = watcher->result();
        watcher->deleteLater();
        m_wholeCheckRunning = false;
        if (!problem)
            return; // stopped: the program is closing
        m_services->host().localStore().setItem(QLatin1String(kWholeCheckKey), today);
        if (problem->isEmpty())
            return;
        diag::err(QStringLiteral("✗ Daily database check: ") + *problem);
        m_toasts->show(QStringLiteral("The daily check of the database found a problem: %1 Ask for help before "
                                      "closing the day; Backup & Restore keeps the automatic backups.")
                           .arg(*problem),
                       QStringLiteral("error"));
    });
    watcher->setFuture(QtConcurrent::run([path, stop = &m_stopping] { return dbcheck::checkWhole(path, stop); }));
}

void MainWindow::restartSoon()
{
    // A moment later, once the message could be read; signing out meanwhile does not stop it.
    QTimer::singleShot(1500, this, [this] {
        if (m_restart)
            m_restart();
    });
}

void MainWindow::lock()
{
    if (m_lock || !m_user)
        return;
    m_services->auth().recordLock(*m_user);
    m_focusBeforeLock = QApplication::focusWidget();
    // Nothing underneath may take keys or clicks, and nothing underneath changes.
    m_stack->setEnabled(false);
    for (ModalDialog* d : m_root->findChildren<ModalDialog*>(Qt::FindDirectChildrenOnly))
        d->setEnabled(false);
    m_lock = new LockScreen(*m_services, *m_user);
    connect(m_lock, &LockScreen::unlocked, this, &MainWindow::unlock);
    connect(m_lock, &LockScreen::logoutRequested, this, &MainWindow::logout);
    m_root->addLayer(m_lock, OverlayRoot::Layer::Lock);
    m_lock->show();
    m_lock->setFocus();
}

void MainWindow::unlock()
{
    if (!m_lock)
        return;
    m_lock->deleteLater();
    m_lock = nullptr;
    m_stack->setEnabled(true);
    for (ModalDialog* d : m_root->findChildren<ModalDialog*>(Qt::FindDirectChildrenOnly))
        d->setEnabled(true);
    if (m_focusBeforeLock)
        m_focusBeforeLock->setFocus();
}

void MainWindow::logout()
{
    if (m_user)
        m_services->auth().recordLogout(*m_user);
    m_sessionStore.removeItem(kSessionKey);
    if (m_lock) {
        m_lock->deleteLater();
        m_lock = nullptr;
    }
    for (ModalDialog* d : m_root->findChildren<ModalDialog*>(Qt::FindDirectChildrenOnly))
        d->deleteLater();
    m_stack->setEnabled(true);
    m_user.reset();
    m_shell = nullptr; // deleted with the page
    showSignIn();
    if (m_context) {
        m_context->deleteLater();
        m_context = nullptr;
    }
}

} // namespace kovira
