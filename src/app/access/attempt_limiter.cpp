/*
 * Keeps a failure count and a lock time per subject in login_attempts. Callers ask requireAllowed
 * before checking a secret, then report the outcome: recordMiss raises the count and may start a
 * wait, recordSuccess deletes the row and so ends the run of misses.
 */
#include "app/access/attempt_limiter.h"

#include "host/clock.h"

#include <cmath>

namespace kovira {

namespace {

qint64 nowMs()
{
    return clock().now().toMSecsSinceEpoch();
}

// Rounds up, so 200 ms left reads as 1 s and not 0.
int secondsLeft(qint64 untilMs)
{
    return int(std::ceil(double(untilMs - nowMs()) / 1000.0));
}

} // namespace

TooManyAttempts::TooManyAttempts(int seconds)
    : Error(QStringLiteral("Too many attempts. Try again in %1 s.").arg(seconds), ErrorKind::TooManyAttempts),
      m_seconds(seconds)
{
}

AttemptLimiter::AttemptLimiter(ConnectionAccessor& connection) : m_connection(connection) {}

void AttemptLimiter::requireAllowed(const QString& subject)
{
    const auto row = m_connection.get().selectOne(
        QStringLiteral("SELECT locked_until_ms FROM login_attempts WHERE subject = $1"), {subject});
    if (!row)
        return;
    const qint64 until = row->integer(u"locked_until_ms");
    // A clock set far back must not lock the till for longer than the longest wait.
    if (until > nowMs() && until - nowMs() <= kLongestWaitMs)
        throw TooManyAttempts(secondsLeft(until));
}

void AttemptLimiter::recordMiss(const QString& subject)
{
    const Database db = m_connection.get();
    qint64 until = 0;
    db.transaction([&] {
        db.execute(QStringLiteral("INSERT INTO login_attempts (subject, failures) VALUES ($1, 1) "
                                  "ON CONFLICT(subject) DO UPDATE SET failures = failures + 1"),
                   {subject});
        const qint64 failures =
            db.selectOne(QStringLiteral("SELECT failures FROM login_attempts WHERE subject = $1"), {subject})
                ->integer(u"failures");
        if (failures < kFreeMisses)
            return;
        // The fifth miss gives 0 doublings and 30 s, the sixth 60 s, the ninth 480 s; the tenth
        // would give 960 s and is cut to 900 s. Capping the shift at 10 keeps it from overflowing
        // at high counts.
        const int doublings = int(qMin<qint64>(failures - kFreeMisses, 10));
        until = nowMs() + qMin(kFirstWaitMs << doublings, kLongestWaitMs);
        db.execute(QStringLiteral("UPDATE login_attempts SET locked_until_ms = $2 WHERE subject = $1"),
                   {subject, until});
    });
    // Thrown after the transaction has ended, so the refusal does not interrupt the writes it
    // reports.
    if (until > 0)
        throw TooManyAttempts(secondsLeft(until));
}

void AttemptLimiter::recordSuccess(const QString& subject)
{
    m_connection.get().execute(QStringLiteral("DELETE FROM login_attempts WHERE subject = $1"), {subject});
}

} // namespace kovira
