/*
 * Checks for updates, installs them through the Updater and tells the interface how both are
 * going. A check replaces m_state, and publish() passes it to all subscribers. An installation
 * instead reports to a single listener kept in m_install, through report(). startSchedule() sets
 * up a first check and a repeating one, both ending in check().
 */
#include "app/updates/update_service.h"

#include "host/clock.h"
#include "host/diag.h"

#include <QPointer>

#include <cmath>

namespace kovira {

namespace updates {

QString notesLine(const QString& notes)
{
    // Only the first line is used; with "\r\n" line ends a "\r" is left on it and is cut off.
    QString line = notes.section(u'\n', 0, 0);
    if (line.endsWith(u'\r'))
        line.chop(1);
    qsizetype start = 0;
    while (start < line.size() && line.at(start) == u'#')
        ++start;
    // "## Faster search" becomes "Faster search". Leading spaces are skipped only after a "#", and
    // the limit of 100 characters counts from what remains.
    if (start > 0)
        while (start < line.size() && line.at(start).isSpace())
            ++start;
    return line.mid(start).left(100);
}

QString downloadText(const UpdateProgress& progress)
{
    constexpr double kMB = 1048576.0;
    // 5242880 of 10485760 bytes at 50 percent reads "Downloading update… 50% (5.0 / 10.0 MB)".
    // With percent and length both 0, only the opening words remain.
    QString text = QStringLiteral("Downloading update… ");
    if (progress.percent > 0)
        text += QStringLiteral("%1%").arg(progress.percent);
    if (progress.contentLength > 0)
        text += QStringLiteral(" (%1 / %2 MB)")
                    .arg(QString::number(double(progress.bytesDownloaded) / kMB, 'f', 1),
                         QString::number(double(progress.contentLength) / kMB, 'f', 1));
    return text;
}

} // namespace updates

UpdateService::UpdateService(Updater& updater, QObject* parent) : QObject(parent), m_updater(updater) {}

void UpdateService::check(std::function<void(const UpdateState&)> done)
{
    m_updater.check(this, [this, done](const std::optional<UpdateOffer>& offer, const QString& error) {
        // Built afresh, so an error or offer from the previous check does not carry over.
        UpdateState next;
        next.checkedAt = clock().now();
        if (error.isEmpty()) {
            next.available = offer.has_value();
            next.update = offer;
        } else {
            diag::err(QStringLiteral("[UpdateService] check failed: ") + error);
            next.error = error;
        }
        m_state = next;
        // Subscribers hear the result before the caller's own `done`, and m_state is already
        // replaced when either runs.
        publish();
        if (done)
            done(m_state);
    });
}

void UpdateService::installUpdate(const UpdateOffer& offer,
                                  QObject* context,
                                  std::function<void(const UpdateProgress&)> progress,
                                  std::function<void(const QString& error)> done)
{
    // One installation at a time. A banner that appears while one runs (signed in again) follows
    // it instead of starting another: the latest step is reported to it at once.
    m_install.listener = context;
    m_install.progress = std::move(progress);
    m_install.done = std::move(done);
    // The callbacks above are replaced even now, so the earlier listener hears no more. The offer
    // passed with this call is not used; the running installation keeps its own.
    if (m_install.running) {
        if (m_install.last)
            report(*m_install.last);
        return;
    }
    m_install.running = true;
    m_install.offer = offer;
    m_install.last.reset();
    // Shared because the counters must outlive this method and keep their value from one event to
    // the next.
    auto length = std::make_shared<qint64>(0);
    auto received = std::make_shared<qint64>(0);
    m_updater.downloadAndInstall(
        offer, this,
        [this, length, received](const DownloadEvent& e) {
            switch (e.kind) {
            case DownloadEvent::Started:
                *length = std::max<qint64>(e.contentLength, 0);
                // A negative length has become 0, which Progress treats as unknown: it reports
                // percent 0 and downloadText() then leaves out both percent and sizes.
                report({DownloadEvent::Started, 0, *length, 0});
                break;
            case DownloadEvent::Progress: {
                *received += e.chunkLength;
                // 3000000 of 8000000 bytes is 37.5, rounded to 38.
                const int percent =
                    *length > 0 ? static_cast<int>(std::lround(100.0 * double(*received) / double(*length))) : 0;
                report({DownloadEvent::Progress, *received, *length, percent});
                break;
            }
            case DownloadEvent::Finished:
                report({DownloadEvent::Finished, *received, *length, 100});
                break;
            }
        },
        [this](const QString& error) {
            // Cleared on failure as well as success, so the next installUpdate() starts a download
            // instead of joining this one.
            m_install.running = false;
            m_install.last.reset();
            if (!error.isEmpty())
                diag::err(QStringLiteral("[UpdateService] install failed: ") + error);
            // While a listener is there, what follows is left to its `done`. Without one, a
            // failure gets only the log entry above.
            if (m_install.listener && m_install.done)
                m_install.done(error);
            else if (error.isEmpty())
                // The installer runs and no banner is left to restart (signed out meanwhile).
                clock().after(kRestartPauseMs, this, [this] { restart(); });
        });
}

void UpdateService::report(const UpdateProgress& progress)
{
    m_install.last = progress;
    if (m_install.listener && m_install.progress)
        m_install.progress(progress);
}

void UpdateService::restart()
{
    if (m_restart)
        m_restart();
}

std::function<void()> UpdateService::subscribe(Listener listener)
{
    // Ids are not reused, so calling an old unsubscribe function again cannot remove a later
    // listener.
    const quint64 id = m_nextListener++;
    m_listeners.emplace(id, listener);
    // Called before subscribe() returns, so at this first call the listener's owner does not hold
    // the unsubscribe function yet.
    listener(m_state);
    // The returned function may outlive the service; the pointer is null by then and the call does
    // nothing.
    QPointer<UpdateService> self(this);
    return [self, id] {
        if (self)
            self->m_listeners.erase(id);
    };
}

void UpdateService::publish()
{
    // A listener may unsubscribe (or others) while being told: call a snapshot.
    const auto listeners = m_listeners;
    // The look-up skips listeners removed during this round. One added meanwhile is not in the
    // snapshot, but subscribe() has already given it the state.
    for (const auto& [id, listener] : listeners)
        if (m_listeners.count(id))
            listener(m_state);
}

void UpdateService::startSchedule()
{
    clock().after(kFirstCheckMs, this, [this] { check(); });
    // Raising the generation ends an earlier schedule: its pending repeat carries 1, finds 2 and
    // returns without setting another timer.
    repeat(++m_scheduleGeneration);
}

void UpdateService::repeat(quint64 generation)
{
    clock().after(kRepeatMs, this, [this, generation] {
        if (generation != m_scheduleGeneration)
            return; // replaced by a later schedule
        check();
        // Set whatever comes of the check, so a failed one does not end the schedule.
        repeat(generation);
    });
}

} // namespace kovira
