/*
 * Reads and writes the users table, turning rows into records with or without their hashes.
 * Changes made by an actor share one path: checks that need only the input come first, then a
 * transaction checks the actor through requireManager, tests the owner and PIN rules against
 * stored rows, writes the change and logs it. The first owner is created without an actor, and the
 * sign-in upkeep (last login, PIN digest) skips both the actor check and the log.
 */
#include "app/access/user_service.h"

#include "app/access/access.h"
#include "app/access/validation.h"
#include "app/audit/audit_service.h"
#include "host/error.h"

namespace kovira {

namespace {

// Empty optional text is stored as NULL, not as "". pinsWithoutLookup and notePinLookup test for
// IS NULL, so an empty digest stored as text would escape both.
QVariant orNull(const QString& text)
{
    return text.isEmpty() ? QVariant() : QVariant(text);
}

const QString kPinTaken = QStringLiteral("That PIN is already in use");

} // namespace

UserRecord UserRecord::fromRow(const SqlRow& r)
{
    UserRecord u;
    u.id = r.integer(u"id");
    u.username = r.text(u"username");
    u.full_name = r.text(u"full_name");
    u.role = r.text(u"role");
    u.email = r.text(u"email");
    u.phone = r.text(u"phone");
    u.avatar_color = r.text(u"avatar_color");
    u.is_active = r.integer(u"is_active") == 1;
    // Carries only whether a hash exists, so screens can show that a PIN is set without receiving
    // the hash.
    u.has_pin = !r.isNull(u"pin_hash");
    u.last_login = r.text(u"last_login");
    u.created_at = r.text(u"created_at");
    return u;
}

UserCredentials UserCredentials::fromRow(const SqlRow& r)
{
    // The values follow the member order of the struct. The last three are all strings, so
    // swapping two would still compile.
    return {UserRecord::fromRow(r), r.text(u"password_hash"), r.text(u"pin_hash"), r.text(u"pin_lookup")};
}

namespace {

QList<UserCredentials> credentialsOf(const QList<SqlRow>& rows)
{
    QList<UserCredentials> out;
    out.reserve(rows.size());
    for (const SqlRow& row : rows)
        out.append(UserCredentials::fromRow(row));
    return out;
}

// A missing row stays nullopt, so callers can tell an unknown account from one with empty fields.
std::optional<UserCredentials> credentialsOf(const std::optional<SqlRow>& row)
{
    return row ? std::optional(UserCredentials::fromRow(*row)) : std::nullopt;
}

} // namespace

UserService::UserService(ConnectionAccessor& connection, Access& access, AuditService& audit)
    : m_connection(connection), m_access(access), m_audit(audit)
{
}

// The list requireRole checks against, so a role added here becomes acceptable in createUser and
// updateUser.
const QStringList& UserService::roles()
{
    static const QStringList list = {QStringLiteral("owner"), QStringLiteral("manager"), QStringLiteral("cashier")};
    return list;
}

// Inactive accounts are included. The id settles the order of accounts with the same created_at,
// newest first.
QList<UserRecord> UserService::getAllUsers()
{
    QList<UserRecord> out;
    for (const SqlRow& r :
         m_connection.get().select(QStringLiteral("SELECT * FROM users ORDER BY created_at DESC, id DESC")))
        out.append(UserRecord::fromRow(r));
    return out;
}

// Goes through getUserById and passes on only the inner record, which leaves the hashes behind.
std::optional<UserRecord> UserService::getUser(qint64 id)
{
    const auto found = getUserById(id);
    return found ? std::optional(found->user) : std::nullopt;
}

std::optional<UserCredentials> UserService::getUserByUsername(const QString& username)
{
    // = on TEXT is a binary comparison: "Admin" does not find "admin".
    return credentialsOf(m_connection.get().selectOne(
        QStringLiteral("SELECT * FROM users WHERE username = $1 AND is_active = 1"), {username}));
}

// Finds inactive accounts too, unlike getUserByUsername; setActive needs this to bring one back.
std::optional<UserCredentials> UserService::getUserById(qint64 id)
{
    return credentialsOf(m_connection.get().selectOne(QStringLiteral("SELECT * FROM users WHERE id = $1"), {id}));
}

// Leaves updated_at alone, since signing in is not a change to the account.
void UserService::updateUserLastLogin(qint64 id)
{
    m_connection.get().execute(QStringLiteral("UPDATE users SET last_login = CURRENT_TIMESTAMP WHERE id = $1"), {id});
}

QString UserService::requireManager(const Database& db, qint64 actorId)
{
    m_access.require(actorId, QStringLiteral("users:manage"),
                     QStringLiteral("You don't have permission to manage users"));
    // The role is read from the table through the caller's Database, not taken from a session
    // whose copy may be older than the last role change.
    const auto actor = db.selectOne(QStringLiteral("SELECT role FROM users WHERE id = $1"), {actorId});
    // An actor without a row gives an empty role, which never equals "owner", so the owner-only
    // rules still refuse.
    return actor ? actor->text(u"role") : QString();
}

void UserService::requireRole(const QString& role)
{
    // The comparison is exact: "Owner" and an empty role are both refused.
    if (!roles().contains(role))
        throw Error(QStringLiteral("Unknown role: ") + role, ErrorKind::Validation);
}

qint64 UserService::createUser(qint64 actorId, const NewUser& u)
{
    requireRole(u.role);
    if (!validation::isValidUsername(u.username))
        throw Error(QStringLiteral("Username must be 3-20 characters: letters, numbers, underscores"),
                    ErrorKind::Validation);
    if (u.full_name.trimmed().isEmpty())
        throw Error(QStringLiteral("Full name is required"), ErrorKind::Validation);
    // Declared outside the lambda so the new id outlives the transaction and can be returned.
    qint64 id = 0;
    const Database db = m_connection.get();
    db.transaction([&] {
        const QString actorRole = requireManager(db, actorId);
        if (u.role == QLatin1String("owner") && actorRole != QLatin1String("owner"))
            throw Error(QStringLiteral("Only an owner can create an owner"), ErrorKind::Permission);
        // Only active holders count, so the PIN of a deactivated account may be taken here;
        // setActive looks for that clash when the account returns. An account without a digest
        // skips the check.
        if (!u.pin_lookup.isEmpty() && !holdersOfPin(u.pin_lookup).isEmpty())
            throw Error(kPinTaken, ErrorKind::Conflict);
        id = db.execute(QStringLiteral("INSERT INTO users (username, password_hash, full_name, role, email, phone, "
                                       "avatar_color, pin_hash, pin_lookup, is_active) VALUES ($1, $2, $3, $4, $5, "
                                       "$6, $7, $8, $9, 1)"),
                        {u.username, u.password_hash, u.full_name.trimmed(), u.role, orNull(u.email), orNull(u.phone),
                         orNull(u.avatar_color), u.pin_hash ? QVariant(*u.pin_hash) : QVariant(), orNull(u.pin_lookup)})
                 .lastInsertId;
        // Comes after the insert because the entry needs the new account's id.
        m_audit.logWithin(db, AuditEntry{actorId, QStringLiteral("user:created"), QStringLiteral("user"), id,
                                         QStringLiteral("Created user %1 (%2)").arg(u.username, u.role)});
    });
    return id;
}

// No requireManager here: with an empty table nobody could pass it. The role in u is not read, as
// the SQL fixes it to 'owner'.
qint64 UserService::createFirstOwner(const NewUser& u)
{
    qint64 id = 0;
    const Database db = m_connection.get();
    db.transaction([&] {
        // Only the very first account is made without someone to answer for it.
        if (db.selectOne(QStringLiteral("SELECT 1 FROM users LIMIT 1")))
            throw Error(QStringLiteral("This shop already has its owner"), ErrorKind::Conflict);
        id = db.execute(QStringLiteral("INSERT INTO users (username, password_hash, full_name, role, email, phone, "
                                       "avatar_color, pin_hash, pin_lookup, is_active) VALUES ($1, $2, $3, 'owner', "
                                       "$4, $5, $6, $7, $8, 1)"),
                        {u.username, u.password_hash, u.full_name, orNull(u.email), orNull(u.phone),
                         orNull(u.avatar_color), u.pin_hash ? QVariant(*u.pin_hash) : QVariant(), orNull(u.pin_lookup)})
                 .lastInsertId;
        // The new owner is logged as the actor of their own creation, there being no other account
        // to name.
        m_audit.logWithin(db, AuditEntry{id, QStringLiteral("user:created"), QStringLiteral("user"), id,
                                         QStringLiteral("Created user %1 (owner) at set-up").arg(u.username)});
    });
    return id;
}

// Builds the UPDATE from the fields that are present, then applies the owner rules inside the
// transaction before running it. An absent field keeps its stored value, while a present but empty
// email, phone or avatar colour clears it.
void UserService::updateUser(qint64 actorId, qint64 id, const UserChanges& changes, const QString& newPasswordHash)
{
    if (changes.role)
        requireRole(*changes.role);
    if (changes.full_name && changes.full_name->trimmed().isEmpty())
        throw Error(QStringLiteral("Full name is required"), ErrorKind::Validation);
    QStringList sets;
    QVariantList values;
    // The value is appended before its size is read, so each placeholder number matches the
    // value's place. With full_name and role present this gives "full_name = $1, role = $2".
    // Column names are literals from the calls below; only values are bound.
    auto set = [&](const char* column, const QVariant& v) {
        values.append(v);
        sets.append(QString::fromLatin1(column) + QStringLiteral(" = $%1").arg(values.size()));
    };
    if (changes.full_name)
        set("full_name", changes.full_name->trimmed());
    if (changes.email)
        set("email", orNull(*changes.email));
    if (changes.phone)
        set("phone", orNull(*changes.phone));
    if (changes.role)
        set("role", *changes.role);
    if (changes.avatar_color)
        set("avatar_color", orNull(*changes.avatar_color));
    if (!newPasswordHash.isEmpty())
        set("password_hash", newPasswordHash);
    // With nothing to change there is no transaction, no log entry and no new updated_at.
    if (sets.isEmpty())
        return;
    // Must be appended last: the WHERE clause uses values.size() as the number of the id, $3 in
    // the example above.
    values.append(id);
    const Database db = m_connection.get();
    db.transaction([&] {
        const QString actorRole = requireManager(db, actorId);
        const auto before = getUserById(id);
        if (!before)
            throw Error(QStringLiteral("User not found"), ErrorKind::NotFound);
        // Kept from before the update, since the rules below and the log entry both need the old
        // role.
        const QString wasRole = before->user.role;
        // True when either the old or the new role is owner. A manager turning a cashier into an
        // owner is refused by the next check; turning a cashier into a manager gets past it.
        const bool owners = wasRole == QLatin1String("owner") || changes.role == QStringLiteral("owner");
        if (owners && actorRole != QLatin1String("owner") && changes.role && *changes.role != wasRole)
            throw Error(QStringLiteral("Only an owner can make or unmake an owner"), ErrorKind::Permission);
        // Covers changes that leave the role alone, such as a manager editing an owner's email or
        // password.
        if (wasRole == QLatin1String("owner") && actorRole != QLatin1String("owner"))
            throw Error(QStringLiteral("Only an owner can change an owner's account"), ErrorKind::Permission);
        // Asked only when a role other than owner is given, so the last owner can still change
        // their name or password, or be saved with the role they already have.
        if (changes.role && *changes.role != QLatin1String("owner") && isLastActiveOwner(id))
            throw Error(QStringLiteral("Can't change the role of the last owner"), ErrorKind::Conflict);
        db.execute(QStringLiteral("UPDATE users SET ") + sets.join(QStringLiteral(", ")) +
                       QStringLiteral(", updated_at = CURRENT_TIMESTAMP WHERE id = $%1").arg(values.size()),
                   values);
        // Extra detail for the log, for example "Updated user ann (role cashier → manager,
        // password changed)". The role is mentioned only if it differs, and a password only as
        // changed, without its hash. Edits to other fields add nothing in brackets.
        QStringList what;
        if (changes.role && *changes.role != wasRole)
            what << QStringLiteral("role %1 → %2").arg(wasRole, *changes.role);
        if (!newPasswordHash.isEmpty())
            what << QStringLiteral("password changed");
        m_audit.logWithin(db,
                          AuditEntry{actorId, QStringLiteral("user:updated"), QStringLiteral("user"), id,
                                     QStringLiteral("Updated user %1").arg(before->user.username) +
                                         (what.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(what.join(u", "))),
                                     changes.role ? std::optional(wasRole) : std::nullopt, changes.role});
    });
}

bool UserService::isLastActiveOwner(qint64 id)
{
    // Someone must always be able to manage the shop: the last active owner stays one.
    const auto row = m_connection.get().selectOne(
        QStringLiteral("SELECT (SELECT role = 'owner' AND is_active = 1 FROM users WHERE id = $1) AS is_owner, "
                       "(SELECT COUNT(*) FROM users WHERE role = 'owner' AND is_active = 1) AS owners"),
        {id});
    // With one active owner, asking about them gives is_owner 1 and owners 1, so true. With two,
    // owners is 2 and the answer is false. For a cashier or an inactive owner is_owner is 0, so
    // the count does not matter.
    return row && row->integer(u"is_owner") == 1 && row->integer(u"owners") <= 1;
}

// Flips only the active flag: the password, PIN and role stay stored, so a reactivated account
// comes back with them.
void UserService::setActive(qint64 actorId, qint64 id, bool active)
{
    const Database db = m_connection.get();
    db.transaction([&] {
        const QString actorRole = requireManager(db, actorId);
        const auto user = getUserById(id);
        if (!user)
            throw Error(QStringLiteral("User not found"), ErrorKind::NotFound);
        if (user->user.role == QLatin1String("owner") && actorRole != QLatin1String("owner"))
            throw Error(QStringLiteral("Only an owner can change an owner's account"), ErrorKind::Permission);
        // Must run before the update, because the query counts owners as they stand now. An owner
        // who is already inactive passes, as they are not among those counted.
        if (!active && isLastActiveOwner(id))
            throw Error(QStringLiteral("Can't deactivate the last owner"), ErrorKind::Conflict);
        // A PIN someone else took while this account was inactive would then identify two people.
        if (active && !user->pin_lookup.isEmpty()) {
            // The account itself is left out, since reactivating one that is already active finds
            // its own digest.
            for (const UserCredentials& holder : holdersOfPin(user->pin_lookup))
                if (holder.user.id != id)
                    throw Error(QStringLiteral("Another active user now has this user's PIN: set a new PIN first"),
                                ErrorKind::Conflict);
        }
        db.execute(QStringLiteral("UPDATE users SET is_active = $1, updated_at = CURRENT_TIMESTAMP WHERE id = $2"),
                   {active ? 1 : 0, id});
        m_audit.logWithin(
            db, AuditEntry{actorId, active ? QStringLiteral("user:reactivated") : QStringLiteral("user:deactivated"),
                           QStringLiteral("user"), id,
                           (active ? QStringLiteral("Reactivated user %1") : QStringLiteral("Deactivated user %1"))
                               .arg(user->user.username)});
    });
}

// Clearing needs no uniqueness check, so only a given PIN is compared with other holders. The
// account's own match is ignored, which lets the same PIN be set again.
void UserService::setPin(qint64 actorId, qint64 id, const std::optional<PinSecret>& pin)
{
    const Database db = m_connection.get();
    db.transaction([&] {
        const QString actorRole = requireManager(db, actorId);
        const auto user = getUserById(id);
        if (!user)
            throw Error(QStringLiteral("User not found"), ErrorKind::NotFound);
        if (user->user.role == QLatin1String("owner") && actorRole != QLatin1String("owner") && actorId != id)
            throw Error(QStringLiteral("Only an owner can change an owner's account"), ErrorKind::Permission);
        if (pin) {
            for (const UserCredentials& holder : holdersOfPin(pin->lookup))
                if (holder.user.id != id)
                    throw Error(kPinTaken, ErrorKind::Conflict);
        }
        // Hash and digest are written together, so clearing removes both and a new hash never
        // keeps the old PIN's digest. A PIN given without a digest stores NULL there and is then
        // listed by pinsWithoutLookup.
        db.execute(QStringLiteral("UPDATE users SET pin_hash = $1, pin_lookup = $2, updated_at = CURRENT_TIMESTAMP "
                                  "WHERE id = $3"),
                   {pin ? QVariant(pin->hash) : QVariant(), pin ? orNull(pin->lookup) : QVariant(), id});
        m_audit.logWithin(db, AuditEntry{actorId, QStringLiteral("user:pin_set"), QStringLiteral("user"), id,
                                         (pin ? QStringLiteral("Set PIN for %1") : QStringLiteral("Cleared PIN for %1"))
                                             .arg(user->user.username)});
    });
}

QList<UserCredentials> UserService::holdersOfPin(const QString& lookup)
{
    // An empty digest identifies nobody, so it returns no holders without a query.
    if (lookup.isEmpty())
        return {};
    return credentialsOf(m_connection.get().select(
        QStringLiteral("SELECT * FROM users WHERE pin_lookup = $1 AND is_active = 1 AND pin_hash IS NOT NULL"),
        {lookup}));
}

// An account leaves this list once notePinLookup fills in its digest, so the one-by-one checks
// shrink with use. Ordering by id keeps their sequence fixed.
QList<UserCredentials> UserService::pinsWithoutLookup()
{
    return credentialsOf(m_connection.get().select(QStringLiteral(
        "SELECT * FROM users WHERE pin_hash IS NOT NULL AND pin_lookup IS NULL AND is_active = 1 ORDER BY id")));
}

// The IS NULL condition makes this a fill-in only: a digest that setPin has stored in the meantime
// is not overwritten, and a repeated call changes nothing.
void UserService::notePinLookup(qint64 id, const QString& lookup)
{
    m_connection.get().execute(QStringLiteral("UPDATE users SET pin_lookup = $1 WHERE id = $2 AND pin_lookup IS NULL"),
                               {lookup, id});
}

} // namespace kovira
