#pragma once

#include "app/data/connection.h"

#include <optional>

namespace kovira {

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

// The one reader and writer of user accounts. It only ever sees hashes; accounts are never
// deleted. Database failures (a username taken, ...) reach the caller unchanged.
class UserService
{
public:
    explicit UserService(ConnectionAccessor& connection);

    // Active accounts only, exact (case-sensitive) username.
    std::optional<SqlRow> getUserByUsername(const QString& username);
    std::optional<SqlRow> getUserById(qint64 id);
    void updateUserLastLogin(qint64 id);
    SqlRows getAllUsers();
    qint64 createUser(const NewUser& user);
    void updateUser(qint64 id, const UserChanges& changes);
    // The profile and, when a hash is given, the new password together or not at all.
    void updateUser(qint64 id, const UserChanges& changes, const QString& newPasswordHash);
    void toggleUserActive(qint64 id, bool active);
    void resetPassword(qint64 id, const QString& passwordHash);
    void setPinHash(qint64 id, const std::optional<QString>& pinHash);
    // The only active owner (whom no change may demote or deactivate).
    bool isLastActiveOwner(qint64 id);

private:
    ConnectionAccessor& m_connection;
};

} // namespace kovira
