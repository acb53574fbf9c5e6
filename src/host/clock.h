#pragma once

#include <QDateTime>
#include <QObject>

#include <functional>

namespace kovira {

// The one source of "now" and of delays. Toasts, the PIN-clear pause, notices, the scanner
// detector, shift numbering and backups read it, so tests can set the time and advance it
// instead of waiting.
class Clock
{
public:
    virtual ~Clock() = default;

    // The current moment, in local time (call toUTC() for stored text).
    virtual QDateTime now() const;
    // Milliseconds from a fixed start, never going back.
    virtual qint64 elapsedMs() const;
    // Runs `fn` on `context`'s thread after `ms`, unless `context` is gone by then.
    virtual void after(int ms, const QObject* context, std::function<void()> fn);
};

// The clock in use: the system's unless a test installed its own.
Clock& clock();
// Installs `replacement` (nullptr restores the system clock). Not owned.
void setClock(Clock* replacement);

} // namespace kovira
