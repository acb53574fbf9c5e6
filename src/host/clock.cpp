/*
 * Answers the time from the wall clock and from a running timer, through whichever Clock the
 * atomic pointer names; null there selects the built-in instance.
 */
#include "host/clock.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

#include <atomic>

namespace kovira {

namespace {

Clock& systemClock()
{
    static Clock instance;
    return instance;
}

std::atomic<Clock*> g_clock{nullptr};

} // namespace

QDateTime Clock::now() const
{
    return QDateTime::currentDateTime();
}

qint64 Clock::elapsedMs() const
{
    // The first call starts the timer and answers about 0, so only differences between readings
    // carry meaning.
    static const QElapsedTimer started = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return started.elapsed();
}

void Clock::after(int ms, const QObject* context, std::function<void()> fn)
{
    QTimer::singleShot(ms, context, std::move(fn));
}

Clock& clock()
{
    Clock* c = g_clock.load();
    return c ? *c : systemClock();
}

void setClock(Clock* replacement)
{
    g_clock.store(replacement);
}

} // namespace kovira
