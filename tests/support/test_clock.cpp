/*
 * Keeps time as a start moment plus elapsed milliseconds, one counter behind both now() and
 * elapsedMs(). Delayed calls wait unsorted until advance() picks them by due time and runs them on
 * its own thread.
 */
#include "support/test_clock.h"

#include <algorithm>

TestClock::TestClock(QDateTime start) : m_start(std::move(start))
{
    kovira::setClock(this);
}

TestClock::~TestClock()
{
    kovira::setClock(nullptr);
}

QDateTime TestClock::now() const
{
    QMutexLocker lock(&m_mutex);
    return m_start.addMSecs(m_elapsed);
}

qint64 TestClock::elapsedMs() const
{
    QMutexLocker lock(&m_mutex);
    m_elapsed += m_step;
    return m_elapsed;
}

void TestClock::setStepPerRead(qint64 ms)
{
    QMutexLocker lock(&m_mutex);
    m_step = ms;
}

void TestClock::after(int ms, const QObject* context, std::function<void()> fn)
{
    QMutexLocker lock(&m_mutex);
    m_delayed.push_back({m_elapsed + qMax(0, ms), m_order++, QPointer<QObject>(const_cast<QObject*>(context)),
                         context != nullptr, std::move(fn)});
}

void TestClock::setNow(const QDateTime& moment)
{
    QMutexLocker lock(&m_mutex);
    // Elapsed time and due times stay put: with 5000 ms elapsed, the start becomes the moment less
    // 5 s.
    m_start = moment.addMSecs(-m_elapsed);
}

void TestClock::advance(qint64 ms)
{
    qint64 target;
    {
        QMutexLocker lock(&m_mutex);
        target = m_elapsed + ms;
    }
    for (;;) {
        Delayed next;
        {
            // Searched afresh each round, since a call may queue another: in advance(100) from 0,
            // one due at 40 that asks for 30 more runs that at 70.
            QMutexLocker lock(&m_mutex);
            auto it = std::min_element(m_delayed.begin(), m_delayed.end(), [](const Delayed& a, const Delayed& b) {
                return a.due != b.due ? a.due < b.due : a.order < b.order;
            });
            if (it == m_delayed.end() || it->due > target)
                break;
            next = std::move(*it);
            m_delayed.erase(it);
            m_elapsed = qMax(m_elapsed, next.due);
        }
        // Run unlocked, as fn may call after() or now(), which take the same non-recursive mutex.
        if (next.context || !next.bound)
            next.fn();
    }
    QMutexLocker lock(&m_mutex);
    m_elapsed = target;
}

int TestClock::pending() const
{
    QMutexLocker lock(&m_mutex);
    return int(m_delayed.size());
}
