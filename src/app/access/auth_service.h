#pragma once

#include "app/access/attempt_limiter.h"
#include "app/access/session.h"
#include "app/access/user_service.h"

#include <QMutex>

#include <optional>

namespace kovira {

class Access;
class AuditService;
class Host;

// Password and PIN checks for sign-in and unlock. Every call hashes or verifies with bcrypt
// (about a quarter of a second each): run them on a worker, never on the UI thread.
// Database and command failures are thrown as Error. Wrong tries are counted per form (the
// sign-in screen, each user's lock screen): past the limit a try throws TooManyAttempts
// without being checked.
class AuthService
{
public:
    AuthService(Host& host, ConnectionAccessor& connection, UserService& users, AuditService& audit, Access& access);

    QString hashSecret(const QString& secret) const;
    bool verifySecret(const QString& secret, const QString& hash) const;

    // The active user with exactly that username and that password, or nothing.
    std::optional<SessionRecord> signInWithPassword(const QString& username, const QString& password);
    // The one active user whose PIN this is, or nothing. Found by the PIN's keyed digest in one
    // step (accounts whose PIN predates digests are checked one by one, once). A PIN that more
    // than one account holds signs nobody in: it throws a Conflict asking for the username.
    std::optional<SessionRecord> signInWithPin(const QString& pin);
    // The lock screen's checks; a success writes the "unlock" entry.
    bool checkPin(qint64 userId, const QString& pin);
    bool checkPassword(qint64 userId, const QString& password);

    // Longest PIN in use (4 to 6). Keypads check by themselves at this length; shorter PINs
    // need the confirm key. Never shrinks, so a longer PIN always stays enterable.
    int pinMaxLength();
    void notePinLength(int length);

    // A PIN as it is kept: its hash and its keyed digest.
    PinSecret pinSecret(const QString& pin);
    // Sets (or, empty, clears) a user's PIN for `actorId`: refused when another active account
    // holds it ("That PIN is already in use"). Hashes: run it on a worker.
    void setPin(qint64 actorId, qint64 userId, const QString& pin);

    // The session's own audit entries ("login", "logout", "lock"); written in the background,
    // never holding up or failing the sign-in, sign-out or lock they record.
    void recordLogin(const SessionRecord& user, const QString& how); // how: "with PIN", "after setup"
    void recordLogout(const SessionRecord& user);
    void recordLock(const SessionRecord& user);
    void recordUnlock(const SessionRecord& user, const QString& how); // how: "with PIN", "with password"

private:
    // Runs a check for `subject` under the attempt limit: a success clears the count.
    template <class Check> auto limited(const QString& subject, Check check);

    // The keyed digest of a PIN, with a key of this shop's kept sealed in its settings.
    QString lookupOf(const QString& pin);
    QByteArray pinKey();

    Host& m_host;
    AttemptLimiter m_attempts;
    ConnectionAccessor& m_connection;
    UserService& m_users;
    AuditService& m_audit;
    Access& m_access;
    QMutex m_keyLock;
    QByteArray m_pinKey;
};

} // namespace kovira
