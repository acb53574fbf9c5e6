#pragma once

#include <QFutureWatcher>
#include <QStackedWidget>

class QLabel;
class QListWidget;
class QPushButton;

namespace kovira {

class AppServices;
class InstanceLock;

// The first screens of a launch: "Initialising database…" until the facade is there, then
// "Starting Kovira POS…" while the database opens and `setup_completed` is read (on a worker,
// so the window keeps painting), then a decision. Before anything opens the database for
// writing it is checked (whole, writable, this program's); only then does the day's automatic
// backup run. A database that fails the check or cannot be opened shows what is wrong, the
// automatic backups and a way to restore one, and a Retry button, instead of spinning for ever.
class StartupView : public QStackedWidget
{
    Q_OBJECT
public:
    explicit StartupView(AppServices& services, QWidget* parent = nullptr);
    ~StartupView() override;

    // Begins (or retries) opening the database.
    void start();
    // The folder's lock, when start-up could not take it: taken after the folder's own checks,
    // and a failure to make it is shown here with its reason.
    void setInstanceLock(InstanceLock* lock) { m_lock = lock; }

signals:
    void setupRequired();
    void signInRequired();

private:
    struct Outcome
    {
        bool ok = false;
        bool setupCompleted = false;
        QString error;
        bool backupStarted = false;
        bool strayLog = false;
    };
    void finish(const Outcome& outcome);
    void showBackups();
    void restore(const QString& path);
    void setBusy(bool busy);

    AppServices& m_services;
    QWidget* m_initPage;
    QWidget* m_startingPage;
    QWidget* m_errorPage;
    QLabel* m_errorText;
    QListWidget* m_backups;
    QLabel* m_restoreNote;
    QPushButton* m_retry;
    QPushButton* m_restoreSelected;
    QPushButton* m_restoreOther;
    QPushButton* m_setAside;
    InstanceLock* m_lock = nullptr;
    QFutureWatcher<Outcome> m_watcher;
    QFutureWatcher<QString> m_restoreWatcher;
    bool m_backupStarted = false;
};

} // namespace kovira
