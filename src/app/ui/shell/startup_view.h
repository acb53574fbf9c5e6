#pragma once

#include <QFutureWatcher>
#include <QStackedWidget>

class QLabel;

namespace kovira {

class AppServices;

// The first screens of a launch: "Initialising database…" until the facade is there, then
// "Starting Kovira POS…" while the database opens and `setup_completed` is read (on a worker,
// so the window keeps painting), then a decision. A database that cannot be opened shows its
// error and a Retry button instead of spinning for ever.
class StartupView : public QStackedWidget
{
    Q_OBJECT
public:
    explicit StartupView(AppServices& services, QWidget* parent = nullptr);
    ~StartupView() override;

    // Begins (or retries) opening the database.
    void start();

signals:
    void setupRequired();
    void signInRequired();

private:
    struct Outcome
    {
        bool ok = false;
        bool setupCompleted = false;
        QString error;
    };
    void finish(const Outcome& outcome);

    AppServices& m_services;
    QWidget* m_initPage;
    QWidget* m_startingPage;
    QWidget* m_errorPage;
    QLabel* m_errorText;
    QFutureWatcher<Outcome> m_watcher;
};

} // namespace kovira
