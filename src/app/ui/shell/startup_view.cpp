/*
 * Runs the steps of a launch and shows a page for each state: waiting, starting, or failed.
 * start() hands the checks and the opening of the database to a worker, m_watcher brings the
 * Outcome back to the UI thread, and finish() either emits the next step or fills the error page.
 * From that page restore() puts a backup in place with a second worker, and its success leads back
 * into start(). The workers report by return value, while widgets and m_backupStarted are touched
 * on the UI thread alone. A lock has to be handed over before start() is called, because start()
 * copies the pointer.
 */
#include "app/ui/shell/startup_view.h"
#include "app/common/setting_keys.h"

#include "app/services/app_services.h"
#include "app/ui/widgets/dialogs.h"
#include "host/backup.h"
#include "host/database_check.h"
#include "host/diag.h"
#include "host/error.h"
#include "host/instance_lock.h"

#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QtConcurrent/QtConcurrentRun>
#include <QTimer>
#include <QVBoxLayout>

namespace kovira {

namespace {

// The stretches above and below share the spare height, so the children sit together in the
// middle. The layout makes the page the parent of each child, and the page itself gets its parent
// when the constructor adds it to the stack.
QWidget* centredPage(const QString& objectName, const QList<QWidget*>& children)
{
    auto* page = new QWidget;
    page->setObjectName(objectName);
    auto* layout = new QVBoxLayout(page);
    layout->addStretch();
    for (QWidget* w : children)
        layout->addWidget(w, 0, Qt::AlignHCenter);
    layout->addStretch();
    return page;
}

QLabel* label(const QString& text, const QString& objectName)
{
    auto* l = new QLabel(text);
    l->setObjectName(objectName);
    l->setAlignment(Qt::AlignCenter);
    return l;
}

} // namespace

// Builds the three pages and the connections but opens nothing: the init page stays up until
// start() is called.
StartupView::StartupView(AppServices& services, QWidget* parent) : QStackedWidget(parent), m_services(services)
{
    setObjectName(QStringLiteral("startupView"));

    m_initPage = centredPage(QStringLiteral("initPage"),
                             {label(QStringLiteral("🗄️"), QStringLiteral("startupIcon")),
                              label(QStringLiteral("Initialising database…"), QStringLiteral("startupMessage"))});

    auto* spinner = new QProgressBar;
    spinner->setObjectName(QStringLiteral("startupSpinner"));
    spinner->setRange(0, 0); // busy indicator
    spinner->setTextVisible(false);
    spinner->setFixedWidth(160);
    m_startingPage =
        centredPage(QStringLiteral("startingPage"),
                    {spinner, label(QStringLiteral("Starting Kovira POS…"), QStringLiteral("startupMessage"))});

    m_errorText = label(QString(), QStringLiteral("startupError"));
    m_errorText->setWordWrap(true);
    m_errorText->setFixedWidth(560); // a wrapped label under a centring layout would shrink to one line
    // Selectable, so the user can copy the message when asking for help.
    m_errorText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_retry = new QPushButton(QStringLiteral("Retry"));
    m_retry->setObjectName(QStringLiteral("retryButton"));

    // The way back: the automatic backups, newest first, and any other backup file.
    auto* backupsBox = new QWidget;
    backupsBox->setObjectName(QStringLiteral("startupBackups"));
    backupsBox->setFixedWidth(560);
    auto* bl = new QVBoxLayout(backupsBox);
    bl->setContentsMargins(0, 8, 0, 0);
    bl->addWidget(label(QStringLiteral("Automatic backups"), QStringLiteral("startupSubtitle")));
    m_backups = new QListWidget;
    m_backups->setObjectName(QStringLiteral("backupList"));
    m_backups->setMaximumHeight(150);
    bl->addWidget(m_backups);
    m_restoreNote = label(QString(), QStringLiteral("startupNote"));
    m_restoreNote->setWordWrap(true);
    bl->addWidget(m_restoreNote);
    auto* buttons = new QHBoxLayout;
    m_restoreSelected = new QPushButton(QStringLiteral("Restore selected backup"));
    m_restoreSelected->setObjectName(QStringLiteral("restoreSelectedButton"));
    m_restoreOther = new QPushButton(QStringLiteral("Choose another backup file…"));
    m_restoreOther->setObjectName(QStringLiteral("restoreOtherButton"));
    buttons->addWidget(m_restoreSelected);
    buttons->addWidget(m_restoreOther);
    buttons->addStretch();
    buttons->addWidget(m_retry);
    bl->addLayout(buttons);
    // Only for a sound database with a log that is not its own: on a row of its own, above.
    m_setAside = new QPushButton(QStringLiteral("Set Log Aside"));
    m_setAside->setObjectName(QStringLiteral("setAsideLogButton"));
    m_setAside->setProperty("primary", true);
    // Stays hidden until finish() receives an outcome with strayLog set.
    m_setAside->hide();
    // Index 0 puts the button above the "Automatic backups" heading, although it is created last.
    bl->insertWidget(0, m_setAside, 0, Qt::AlignHCenter);

    m_errorPage =
        centredPage(QStringLiteral("errorPage"),
                    {label(QStringLiteral("⚠️"), QStringLiteral("startupIcon")),
                     label(QStringLiteral("The database could not be opened"), QStringLiteral("startupTitle")),
                     m_errorText, backupsBox});

    addWidget(m_initPage);
    addWidget(m_startingPage);
    addWidget(m_errorPage);
    setCurrentWidget(m_initPage);

    connect(m_retry, &QPushButton::clicked, this, &StartupView::start);
    // On success the whole check runs again through start(). On an Error the page stays as it is
    // and the reason replaces the note under the list.
    connect(m_setAside, &QPushButton::clicked, this, [this] {
        try {
            const QString where = dbcheck::setAsideLog(m_services.host().paths());
            diag::out(QStringLiteral("[Startup] Log set aside: ") + where);
            start();
        } catch (const Error& e) {
            m_restoreNote->setText(e.message());
        }
    });
    connect(m_restoreSelected, &QPushButton::clicked, this, [this] {
        if (QListWidgetItem* item = m_backups->currentItem())
            restore(item->data(Qt::UserRole).toString());
    });
    // The row is -1 when nothing is selected, for instance while the list is being refilled. The
    // second condition keeps the button off when another row is picked during a restore.
    connect(m_backups, &QListWidget::currentRowChanged, this,
            [this](int row) { m_restoreSelected->setEnabled(row >= 0 && !m_restoreWatcher.isRunning()); });
    connect(m_restoreOther, &QPushButton::clicked, this, [this] {
        dialogs::openFile(this, QStringLiteral("Select a backup file to restore"), QStringLiteral("Database (*.db)"),
                          [this](const QString& path) {
                              if (!path.isEmpty())
                                  restore(path);
                          });
    });
    // The finished signal arrives on the UI thread, so finish() may change widgets and emit
    // signals.
    connect(&m_watcher, &QFutureWatcher<Outcome>::finished, this, [this] { finish(m_watcher.result()); });
    connect(&m_restoreWatcher, &QFutureWatcher<QString>::finished, this, [this] {
        // An empty string means the restore worked; anything else is the message to show.
        const QString failure = m_restoreWatcher.result();
        setBusy(false);
        if (!failure.isEmpty()) {
            m_restoreNote->setText(failure);
            return;
        }
        m_restoreNote->clear();
        start(); // the restored file goes through the same check
    });
}

// The start worker uses the services and the lock through plain pointers, and a QFutureWatcher
// does not wait when it is destroyed. Waiting here keeps both workers from outliving the view, at
// the price of a close that blocks until they are done.
StartupView::~StartupView()
{
    m_watcher.waitForFinished();
    m_restoreWatcher.waitForFinished();
}

// Locks the buttons for the length of a restore. Leaving the busy state does not touch the note,
// so the caller has to replace or clear "Restoring…" itself.
void StartupView::setBusy(bool busy)
{
    m_retry->setEnabled(!busy);
    m_restoreOther->setEnabled(!busy);
    // The row is checked here too, so the end of a restore does not enable the button with nothing
    // selected.
    m_restoreSelected->setEnabled(!busy && m_backups->currentRow() >= 0);
    if (busy)
        m_restoreNote->setText(QStringLiteral("Restoring…"));
}

// Reads the lists again at each failure, so copies made since the last one appear. Automatic
// backups come first, safety copies after them.
void StartupView::showBackups()
{
    m_backups->clear();
    const AppPaths paths = m_services.host().paths();
    QList<backup::BackupRecord> records = backup::listAutoBackups(paths);
    records += backup::listSafetyCopies(paths);
    for (const backup::BackupRecord& r : records) {
        const QString name = r.safety ? backup::safetyLabel(r) : r.date;
        // Giving the list as parent both appends the row and makes the list its owner.
        auto* item =
            new QListWidgetItem(QStringLiteral("%1    %2    %3 KB").arg(name, r.filename).arg(r.sizeKb), m_backups);
        // The full path travels with the row, unseen; the restore button reads it back from this
        // role.
        item->setData(Qt::UserRole, r.path);
    }
    if (records.isEmpty())
        m_backups->addItem(QStringLiteral("No backups in this data folder."));
    // With no records the only row is the placeholder, which has no path, so nothing is selected
    // and the list is disabled. Otherwise the first record is preselected.
    m_backups->setCurrentRow(records.isEmpty() ? -1 : 0);
    m_backups->setEnabled(!records.isEmpty());
    m_restoreSelected->setEnabled(!records.isEmpty());
    m_restoreNote->setText(QStringLiteral("Restoring puts the chosen backup in place of the database. The current "
                                          "files are kept first, as they are, as a safety copy (\"Before "
                                          "restore\") that can itself be restored."));
}

// Starts a restore only when no worker is running, the connection is closed and the lock, if there
// is one, is held. Each refusal after the first leaves its reason in the note.
void StartupView::restore(const QString& path)
{
    if (m_restoreWatcher.isRunning() || m_watcher.isRunning())
        return;
    if (m_services.connection().isOpen()) {
        // The file is in use by this run: replacing it now would mix two databases.
        m_restoreNote->setText(QStringLiteral("The database is in use. Close Kovira POS, start it again, then "
                                              "restore."));
        return;
    }
    // A null m_lock skips this step, and a lock already held is not taken again. If acquiring
    // fails without a failure text, the folder is taken to be in use by another instance.
    if (m_lock && !m_lock->held() && m_lock->acquire() != InstanceLock::Outcome::Held) {
        m_restoreNote->setText(m_lock->failure().isEmpty() ? QString::fromUtf8(InstanceLock::kBusyMessage)
                                                           : m_lock->failure());
        return;
    }
    setBusy(true);
    const AppPaths paths = m_services.host().paths();
    // The paths are captured by value, so the worker needs nothing from the view. An Error is
    // turned into text because the handler in the constructor tells success from failure by the
    // returned string.
    m_restoreWatcher.setFuture(QtConcurrent::run([paths, path]() -> QString {
        try {
            backup::restoreDatabase(paths, path);
            diag::out(QStringLiteral("[Backup] Restored from ") + path);
            return {};
        } catch (const Error& e) {
            return e.message();
        }
    }));
}

// Serves the first launch, Retry, a log set aside and a finished restore alike. A call while the
// worker is running is ignored.
void StartupView::start()
{
    if (m_watcher.isRunning())
        return;
    setCurrentWidget(m_startingPage);
    AppServices* services = &m_services;
    // Read here and passed as a copy, so the worker never touches the member; finish() writes the
    // result back.
    const bool startBackup = !m_backupStarted;
    InstanceLock* lock = m_lock;
    m_watcher.setFuture(QtConcurrent::run([services, startBackup, lock]() -> Outcome {
        Outcome outcome;
        try {
            // If an earlier attempt got as far as opening the connection, the check and the lock
            // are skipped and only the steps below are repeated.
            if (!services->connection().isOpen()) {
                const dbcheck::Verdict verdict = dbcheck::examine(services->host().paths());
                if (!verdict.ok()) {
                    outcome.error = verdict.problem;
                    outcome.strayLog = verdict.strayLog;
                    return outcome;
                }
                // The folder passed its own checks: only now is a lock that could not be made
                // tried again, so its failure names the real reason.
                if (lock && !lock->held()) {
                    const InstanceLock::Outcome taken = lock->acquire();
                    if (taken != InstanceLock::Outcome::Held) {
                        outcome.error = taken == InstanceLock::Outcome::Busy
                                            ? QString::fromUtf8(InstanceLock::kBusyMessage)
                                            : lock->failure();
                        return outcome;
                    }
                }
            }
            // Called for its effect, the result is dropped. A failure throws and ends up in
            // outcome.error below.
            services->connection().get();
            // A setting that was never written counts as not completed, so the launch leads to
            // setup.
            const auto done = services->settingsService().getSetting(settings::setupCompleted.key());
            // The day's copy only of a database that is whole, migrated and of a set-up shop:
            // a first launch makes it once the setup is done.
            if (startBackup && done.value_or(QString()) == QLatin1String("true")) {
                services->host().runStartupHook();
                // Set only after the hook has returned: if it throws, the next attempt runs it
                // again.
                outcome.backupStarted = true;
            }
            outcome.ok = true;
            outcome.setupCompleted = done.value_or(QString()) == QLatin1String("true");
        } catch (const Error& e) {
            outcome.error = e.message();
        } catch (const std::exception& e) {
            outcome.error = QString::fromUtf8(e.what());
        }
        return outcome;
    }));
}

void StartupView::finish(const Outcome& outcome)
{
    // This is only ever set, never cleared, so a later start() in the same run does not repeat the
    // backup.
    if (outcome.backupStarted)
        m_backupStarted = true;
    if (!outcome.ok) {
        diag::err(QStringLiteral("✗ Database initialization failed: ") + outcome.error);
        m_errorText->setText(outcome.error);
        // Set on each failure, so the button disappears again when the next problem is a different
        // one.
        m_setAside->setVisible(outcome.strayLog);
        // Centred, the label gets its one-line height: give it the height its wrapped text needs.
        m_errorText->setMinimumHeight(m_errorText->heightForWidth(m_errorText->width()));
        showBackups();
        setCurrentWidget(m_errorPage);
        return;
    }
    // The starting page stays up here; moving on is left to whoever receives the signal.
    if (outcome.setupCompleted)
        emit signInRequired();
    else
        emit setupRequired();
}

} // namespace kovira
