#pragma once

#include "host/clock.h"

#include <QMutex>
#include <QPointer>

#include <vector>

// A clock that stands still until the test moves it. Installed for its lifetime; delayed calls
// run, in order, when advance() passes their time.
class TestClock : public kovira::Clock
{
public:
    explicit TestClock(QDateTime start = QDateTime(QDate(2026, 3, 5), QTime(10, 0)));
    ~TestClock() override;
    TestClock(const TestClock&) = delete;
    TestClock& operator=(const TestClock&) = delete;

    QDateTime now() const override;
    qint64 elapsedMs() const override;
    void after(int ms, const QObject* context, std::function<void()> fn) override;

    void setNow(const QDateTime& moment);
    // Every read of elapsedMs() moves time on by `ms` first: keys typed through real events then
    // arrive that far apart (delayed calls still wait for advance()).
    void setStepPerRead(qint64 ms);
    // Moves time forward, running every delayed call that falls due on the way.
    void advance(qint64 ms);
    int pending() const;

private:
    struct Delayed
    {
        qint64 due;
        quint64 order;
        QPointer<QObject> context;
        bool bound = false; // a context was given: its deletion cancels the call
        std::function<void()> fn;
    };
    mutable QMutex m_mutex;
    QDateTime m_start;
    mutable qint64 m_elapsed = 0;
    qint64 m_step = 0;
    quint64 m_order = 0;
    std::vector<Delayed> m_delayed;
};
