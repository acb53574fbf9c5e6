#pragma once

#include "app/data/connection.h"

#include <optional>

namespace kovira {

class Access;
class AuditService;

struct NewUser
{
    QString username = {};
    QString password_hash = {};
    QString full_name = {};
    QString role = {};
    QString email = {};        // empty: none
    QString phone = {};        // empty: none
    QString avatar_color = {}; // empty: none
    std::optional<QString> pin_hash = {};
    QString pin_lookup = {}; // the PIN's keyed digest, to find its holder in one step
};

// Only the fields present are changed.
struct UserChanges
{
    std::optional<QString> full_name = {};
    std::optional<QString> email = {}; // empty: none
    std::optional<QString> phone = {}; // empty: none
    std::optional<QString> role = {};
    std::optional<QString> avatar_color = {}; // empty: none
};

// A PIN as it is kept: its bcrypt hash, and the keyed digest it is found by.
struct PinSecret
{
    QString hash;
    QString lookup;
};

// An account as the screens read it: never its hashes.
struct UserRecord
{
    qint64 id = 0;
    QString username;
    QString full_name;
    QString role;
    QString email;
    QString phone;
    QString avatar_color;
    bool is_active = true;
    bool has_pin = false;
    QString last_login; // stored UTC text, empty: never
    QString created_at;

    static UserRecord fromRow(const SqlRow& row);
};

// An account with its stored secrets, for sign-in and the account rules only: never handed to
// a screen.
struct UserCredentials
{
    UserRecord user;
    QString password_hash;
    QString pin_hash;   // empty: no PIN
    QString pin_lookup; // empty: no digest kept (a PIN set before digests were)

    static UserCredentials fromRow(const SqlRow& row);
};

// The one reader and writer of user accounts. It only ever sees hashes; accounts are never
// deleted. Every change names the user acting: only a holder of users:manage changes accounts,
// only an owner makes or promotes an owner, roles are the three known ones, and the shop always
// keeps an active owner — checked inside the change's transaction, which also writes its audit
// entry.
class UserService
{
public:
    UserService(ConnectionAccessor& connection, Access& access, AuditService& audit);

    static const QStringList& roles(); // owner, manager, cashier

    QList<UserRecord> getAllUsers();
    std::optional<UserRecord> getUser(qint64 id);

    // Accounts with their hashes, for sign-in (by username: active accounts, exact match).
    std::optional<UserCredentials> getUserByUsername(const QString& username);
    std::optional<UserCredentials> getUserById(qint64 id);
    void updateUserLastLogin(qint64 id);

    qint64 createUser(qint64 actorId, const NewUser& user);
    // The first owner, made by the set-up wizard; refused once any account exists.
    qint64 createFirstOwner(const NewUser& user);
    // The profile and, when a hash is given, the new password together or not at all.
    void updateUser(qint64 actorId, qint64 id, const UserChanges& changes, const QString& newPasswordHash = {});
    void setActive(qint64 actorId, qint64 id, bool active);
    // Sets or (nothing given) clears the PIN. A PIN another active account holds is refused
    // ("That PIN is already in use").
    void setPin(qint64 actorId, qint64 id, const std::optional<PinSecret>& pin);
    // Active accounts holding this PIN digest (ideally one).
    QList<UserCredentials> holdersOfPin(const QString& lookup);
    // Active accounts whose PIN was set before digests were kept: they are checked one by one.
    QList<UserCredentials> pinsWithoutLookup();
    // Fills in the digest of a PIN just proved right.
    void notePinLookup(qint64 id, const QString& lookup);
    // The only active owner (whom no change may demote or deactivate).
    bool isLastActiveOwner(qint64 id);

private:
    // Who acts, as the database says now: throws unless they may manage users.
    QString requireManager(const Database& db, qint64 actorId);
    void requireRole(const QString& role);

    ConnectionAccessor& m_connection;
    Access& m_access;
    AuditService& m_audit;
};

} // namespace kovira
