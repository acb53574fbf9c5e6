#pragma once

#include "host/updater.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>

#include <functional>
#include <map>
#include <optional>

namespace kovira {

// What the last check found; one value at a time, as long as the window lives.
struct UpdateState
{
    bool available = false;
    std::optional<UpdateOffer> update;
    std::optional<QDateTime> checkedAt;
    std::optional<QString> error;
};

// A step of a download as the banner shows it.
struct UpdateProgress
{
    DownloadEvent::Kind event = DownloadEvent::Started;
    qint64 bytesDownloaded = 0;
    qint64 contentLength = 0;
    int percent = 0;
};

namespace updates {
// The first line of release notes as the banner shows it: leading "#"s and the spaces after
// them removed, at most 100 characters.
QString notesLine(const QString& notes);
// "Downloading update… 42% (1.3 / 3.1 MB)"; no percent or sizes while the length is unknown.
QString downloadText(const UpdateProgress& progress);
} // namespace updates

// The application's side of updates: checks on a schedule while someone is signed in, tells its
// listeners, installs an offer with progress and restarts the program afterwards.
class UpdateService : public QObject
{
    Q_OBJECT
public:
    using Listener = std::function<void(const UpdateState&)>;

    explicit UpdateService(Updater& updater, QObject* parent = nullptr);

    const UpdateState& state() const { return m_state; }

    // One check; the new state goes to every listener (and to `done`, if given).
    void check(std::function<void(const UpdateState&)> done = {});
    // Downloads and installs the offer. `done` gets an empty text once the installer runs. While
    // one installation runs, a second call only makes its caller the one that is told.
    void installUpdate(const UpdateOffer& offer,
                       QObject* context,
                       std::function<void(const UpdateProgress&)> progress,
                       std::function<void(const QString& error)> done);
    bool installing() const { return m_install.running; }
    // The offer being installed (while installing()).
    const UpdateOffer& installingOffer() const { return m_install.offer; }
    // Asks process control to start the program again.
    void restart();
    void setRestart(std::function<void()> restart) { m_restart = std::move(restart); }

    // Calls the listener at once with the current state; the answer removes it again.
    std::function<void()> subscribe(Listener listener);

    // One check after a short pause, then one every few hours; a repeat already scheduled is
    // replaced (an earlier one-off check still runs). The signed-in layout calls it each time
    // it appears.
    void startSchedule();
    static constexpr int kFirstCheckMs = 15 * 1000;
    static constexpr int kRepeatMs = 14400 * 1000;
    // Between "Restarting Kovira POS…" and the restart.
    static constexpr int kRestartPauseMs = 800;

private:
    void publish();
    void report(const UpdateProgress& progress);
    void repeat(quint64 generation);

    Updater& m_updater;
    UpdateState m_state;
    std::map<quint64, Listener> m_listeners;
    quint64 m_nextListener = 0;
    quint64 m_scheduleGeneration = 0;
    std::function<void()> m_restart;
    struct Install
    {
        bool running = false;
        UpdateOffer offer;
        std::optional<UpdateProgress> last;
        QPointer<QObject> listener;
        std::function<void(const UpdateProgress&)> progress;
        std::function<void(const QString&)> done;
    } m_install;
};

} // namespace kovira
