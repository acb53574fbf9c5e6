#pragma once

#include "app/data/connection.h"
#include "host/error.h"

namespace kovira {

// Refusal of a try while guessing is being slowed down.
class TooManyAttempts : public Error
{
public:
    explicit TooManyAttempts(int seconds);
    int seconds() const { return m_seconds; }

private:
    int m_seconds;
};

// Slows down PIN and password guessing at one form (a "subject": the sign-in screen, or one
// user's lock screen). After kFreeMisses wrong tries in a row every further try waits,
// 30 s at first and twice as long after each further miss, up to 15 minutes. The counts live
// in the database, so restarting the program does not clear them.
class AttemptLimiter
{
public:
    static constexpr int kFreeMisses = 5;
    static constexpr qint64 kFirstWaitMs = 30'000;
    static constexpr qint64 kLongestWaitMs = 15 * 60'000;

    explicit AttemptLimiter(ConnectionAccessor& connection);

    // Throws TooManyAttempts while the subject has to wait.
    void requireAllowed(const QString& subject);
    // Counts a miss; throws TooManyAttempts when this miss starts a wait.
    void recordMiss(const QString& subject);
    void recordSuccess(const QString& subject);

private:
    ConnectionAccessor& m_connection;
};

} // namespace kovira
