// Guards the user records and who may change them: sign-in finds only active accounts by their
// exact name, an update touches only the named row and fields, a taken username is refused, and
// every change is checked for the user acting inside its own transaction — refused with its
// message and nothing written, or written together with its audit entry. A PIN identifies one
// person; role grants are the owner's to give, and owner-only rights stay the owner's.
#include "support/fixtures.h"

#include "host/error.h"

#include <QTest>

using namespace kovira;
using fixtures::addUser;

// Runs the user, sign-in and permission services against a fresh database for each test, with one
// owner, one manager and one cashier whose ids serve both as the acting user and as the target.
// Changes go through the services, and their effect is read back from the tables, through state()
// for the accounts and through log() for the audit entries. A refusal arrives as an Error, whose
// message is compared with the expected text. Some tests write to the tables directly to fix
// timestamps or to plant data that the services would not produce.
class TestUsers : public QObject
{
    Q_OBJECT

private slots:
    // The accounts added here leave no audit entry. createAndLookUp() compares the whole of log()
    // and depends on that.
    void init()
    {
        m_t = std::make_unique<TempHost>();
        m_owner = addUser(*m_t, {QStringLiteral("olive"), QStringLiteral("Olive Owner"), QStringLiteral("owner")});
        m_manager = addUser(*m_t, {QStringLiteral("mike"), QStringLiteral("Mike Manager"), QStringLiteral("manager")});
        m_cashier = addUser(*m_t, {QStringLiteral("cate"), QStringLiteral("Cate Cashier")});
    }
    void cleanup() { m_t.reset(); }

    void createAndLookUp()
    {
        UserService& users = m_t->app().users();
        // Only the stored text matters here: no password is checked, so the hash need not be a
        // working one. The empty email and the missing PIN are the two values expected to end up
        // as NULL.
        const qint64 id =
            users.createUser(m_owner, NewUser{QStringLiteral("amina"), QStringLiteral("$2b$hash"),
                                              QStringLiteral("Amina Mwangi"), QStringLiteral("cashier"), QString(),
                                              QStringLiteral("0712 345678"), QStringLiteral("#0d9488"), std::nullopt});
        QVERIFY(users.getUserByUsername(QStringLiteral("amina")));
        const auto row = m_t->db().selectOne(QStringLiteral("SELECT * FROM users WHERE username = 'amina'"));
        QVERIFY(row);
        QVERIFY(row->isNull(u"email")); // empty text becomes NULL
        QVERIFY(row->isNull(u"pin_hash"));
        QCOMPARE(row->text(u"phone"), QStringLiteral("0712 345678"));
        QVERIFY(!users.getUserByUsername(QStringLiteral("Amina"))); // exact, case-sensitive
        const UserRecord record = *users.getUser(id);
        QCOMPARE(record.full_name, QStringLiteral("Amina Mwangi"));
        // has_pin follows from the NULL pin_hash seen above, so callers can learn whether a PIN is
        // set without handling the hash.
        QVERIFY(record.is_active && !record.has_pin);

        // Deactivating hides the account from the lookup by name, which sign-in uses, while the
        // lookup by id still returns it with is_active false. Administration can therefore still
        // show it and bring it back.
        users.setActive(m_owner, id, false);
        QVERIFY(!users.getUserByUsername(QStringLiteral("amina")));
        QVERIFY(!users.getUser(id)->is_active);
        users.setActive(m_owner, id, true);
        QVERIFY(users.getUserByUsername(QStringLiteral("amina")));
        // Only four accounts exist, so 99 is an unused id. The lookup answers with an empty result
        // instead of throwing.
        QVERIFY(!users.getUserById(99));
        // Each change wrote its entry, with who did it, in its own transaction.
        QCOMPARE(log(), (QStringList{QStringLiteral("user:created olive Created user amina (cashier)"),
                                     QStringLiteral("user:deactivated olive Deactivated user amina"),
                                     QStringLiteral("user:reactivated olive Reactivated user amina")}));
    }

    // Who may do what to accounts: each row is refused with its message and writes nothing, or
    // goes through.
    void whoMayChangeAccounts_data()
    {
        // The actor must be one of the four names in the test's table of ids, and the action one
        // of the phrases the test tests for. A new phrase needs its own branch there, otherwise
        // nothing is called.
        QTest::addColumn<QString>("actor");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("refusal"); // empty: allowed
        const QString noRight = QStringLiteral("You don't have permission to manage users");
        QTest::newRow("owner creates a cashier") << "owner"
                                                 << "create cashier"
                                                 << "";
        QTest::newRow("owner creates an owner") << "owner"
                                                << "create owner"
                                                << "";
        QTest::newRow("manager creates a cashier") << "manager"
                                                   << "create cashier" << noRight;
        QTest::newRow("cashier creates an owner") << "cashier"
                                                  << "create owner" << noRight;
        // The username built for this row, new_superuser, is valid, so the unknown role is the
        // only reason left to refuse it.
        QTest::newRow("a role nobody knows") << "owner"
                                             << "create superuser"
                                             << "Unknown role: superuser";
        // This row passes its text as the username and uses cashier as the role, so only the blank
        // in the name can be refused.
        QTest::newRow("a username with blanks") << "owner"
                                                << "create bad name"
                                                << "Username must be 3-20 characters: letters, numbers, underscores";
        QTest::newRow("owner promotes the cashier") << "owner"
                                                    << "promote cashier"
                                                    << "";
        // Promoting oneself is refused for want of the right to manage users, with the same
        // message as any other change by a manager.
        QTest::newRow("manager promotes himself") << "manager"
                                                  << "promote manager" << noRight;
        QTest::newRow("cashier deactivates the manager") << "cashier"
                                                         << "deactivate manager" << noRight;
        QTest::newRow("owner deactivates the manager") << "owner"
                                                       << "deactivate manager"
                                                       << "";
        // The test also adds an owner who is inactive. That this row is still refused shows that
        // only active owners count towards the last one.
        QTest::newRow("the last owner stays one") << "owner"
                                                  << "demote owner"
                                                  << "Can't change the role of the last owner";
        QTest::newRow("the last owner stays active") << "owner"
                                                     << "deactivate owner"
                                                     << "Can't deactivate the last owner";
        QTest::newRow("cashier sets a PIN") << "cashier"
                                            << "pin manager" << noRight;
        QTest::newRow("owner sets a PIN") << "owner"
                                          << "pin manager"
                                          << "";
        QTest::newRow("cashier clears a PIN") << "cashier"
                                              << "clear pin" << noRight;
        // The actor holds the owner role but is inactive, so the check has to look at the
        // account's present state and not at its role alone.
        QTest::newRow("an account deactivated a moment ago acts no more") << "gone"
                                                                          << "create cashier" << noRight;
    }
    void whoMayChangeAccounts()
    {
        QFETCH(QString, actor);
        QFETCH(QString, action);
        QFETCH(QString, refusal);
        // Added before the snapshots below, so this account does not count as a change. The final
        // false makes it inactive.
        const qint64 gone =
            addUser(*m_t, {QStringLiteral("gone"), QStringLiteral("Gone"), QStringLiteral("owner"), {}, {}, false});
        const QHash<QString, qint64> who = {{QStringLiteral("owner"), m_owner},
                                            {QStringLiteral("manager"), m_manager},
                                            {QStringLiteral("cashier"), m_cashier},
                                            {QStringLiteral("gone"), gone}};
        UserService& users = m_t->app().users();
        const QString before = state();
        // Counted before the action, so the checks below measure only what this one action adds.
        const qint64 logs = m_t->scalar(QStringLiteral("SELECT COUNT(*) FROM activity_logs")).toLongLong();
        // value() returns 0 for a name that is not in the table, so a misspelt actor would act as
        // user 0 instead of stopping the test.
        const qint64 by = who.value(actor);
        QString got;
        try {
            if (action.startsWith(QLatin1String("create "))) {
                // Cuts off the seven characters of "create ". "create cashier" gives the role
                // cashier and the username new_cashier.
                const QString role = action.mid(7);
                users.createUser(by, NewUser{role == QLatin1String("bad name") ? QStringLiteral("bad name")
                                                                               : QStringLiteral("new_") + role,
                                             QStringLiteral("h"), QStringLiteral("New"),
                                             role == QLatin1String("bad name") ? QStringLiteral("cashier") : role});
            } else if (action == QLatin1String("promote cashier")) {
                // The first three fields are left unset, which means unchanged, so the role is the
                // only thing this update asks for.
                users.updateUser(by, m_cashier, UserChanges{{}, {}, {}, QStringLiteral("owner")});
            } else if (action == QLatin1String("promote manager")) {
                users.updateUser(by, m_manager, UserChanges{{}, {}, {}, QStringLiteral("owner")});
            } else if (action == QLatin1String("demote owner")) {
                users.updateUser(by, m_owner, UserChanges{{}, {}, {}, QStringLiteral("manager")});
            } else if (action == QLatin1String("deactivate manager")) {
                users.setActive(by, m_manager, false);
            } else if (action == QLatin1String("deactivate owner")) {
                users.setActive(by, m_owner, false);
            } else if (action == QLatin1String("pin manager")) {
                // The service takes a finished hash and digest and stores them; the clear PIN is
                // handled by AuthService. The digest can be any text here because nobody signs in
                // with it.
                users.setPin(by, m_manager, PinSecret{fixtures::kPin1234, QStringLiteral("digest")});
            } else if (action == QLatin1String("clear pin")) {
                // The manager has no PIN at this point. An allowed row for this action would have
                // to set one first, or state() would read the same before and after.
                users.setPin(by, m_manager, std::nullopt);
            }
        } catch (const Error& e) {
            got = e.message();
        }
        // When nothing is thrown, got stays empty and equals the empty refusal of an allowed row.
        // One comparison thus covers both outcomes, and an unexpected refusal shows its message.
        QCOMPARE(got, refusal);
        const qint64 after = m_t->scalar(QStringLiteral("SELECT COUNT(*) FROM activity_logs")).toLongLong();
        if (!refusal.isEmpty()) {
            QCOMPARE(state(), before); // nothing written
            QCOMPARE(after, logs);
        } else {
            // state() covers username, role, active flag and PIN hash. An allowed action that
            // changed only a phone number, for example, would not show up here.
            QVERIFY(state() != before);
            // Exactly one entry: a change that logged nothing, or logged twice, fails.
            QCOMPARE(after, logs + 1); // and its entry with it
        }
    }

    void takenUsernameIsRefused()
    {
        UserService& users = m_t->app().users();
        users.createUser(m_owner, NewUser{QStringLiteral("amina"), QStringLiteral("h"), QStringLiteral("A"),
                                          QStringLiteral("owner")});
        try {
            // Name and role differ from the first account, so the username is the only thing that
            // can clash.
            users.createUser(m_owner, NewUser{QStringLiteral("amina"), QStringLiteral("h"), QStringLiteral("B"),
                                              QStringLiteral("cashier")});
            QFAIL("expected a uniqueness failure");
        } catch (const Error& e) {
            // The message has to name the column, so that a clash on some other unique column is
            // not mistaken for this one.
            QVERIFY2(e.message().contains(QStringLiteral("users.username")), qPrintable(e.message()));
            QCOMPARE(e.kind(), ErrorKind::Conflict);
        }
        // Three accounts from init() and the first amina: the refused one left no row.
        QCOMPARE(users.getAllUsers().size(), 4);
    }

    void updateTouchesOnlyTheNamedRowAndFields()
    {
        UserService& users = m_t->app().users();
        for (const char* name : {"one", "two", "three"})
            users.createUser(m_owner, NewUser{QString::fromLatin1(name), QStringLiteral("h"), QString::fromLatin1(name),
                                              QStringLiteral("cashier"), QStringLiteral("x@y.z"), QStringLiteral("1")});
        // Puts the same old time on all six accounts, so that any row an update touches stands out
        // afterwards.
        m_t->db().execute(QStringLiteral("UPDATE users SET updated_at = '2000-01-01 00:00:00'"));
        const qint64 two = users.getUserByUsername(QStringLiteral("two"))->user.id;

        // Shows the two kinds of empty value. The email is given as empty text and is cleared to
        // NULL, while the phone is std::nullopt and keeps its "1". The password hash travels as a
        // separate argument.
        users.updateUser(m_owner, two,
                         UserChanges{QStringLiteral("Two Changed"), QString(), std::nullopt, QStringLiteral("manager")},
                         QStringLiteral("new-hash"));
        const SqlRow row = *m_t->db().selectOne(QStringLiteral("SELECT * FROM users WHERE id = $1"), {two});
        QCOMPARE(row.text(u"full_name"), QStringLiteral("Two Changed"));
        QVERIFY(row.isNull(u"email"));
        QCOMPARE(row.text(u"phone"), QStringLiteral("1")); // not named: unchanged
        QCOMPARE(row.text(u"role"), QStringLiteral("manager"));
        QCOMPARE(row.text(u"password_hash"), QStringLiteral("new-hash"));
        // Comparing as text works because the format runs from year down to second with fixed
        // widths, so text order is time order.
        QVERIFY(row.text(u"updated_at") > QStringLiteral("2000-01-01 00:00:00"));
        // Six accounts, three from init() and three made here, less the one that was updated,
        // leaves five with the old time.
        QCOMPARE(m_t->scalar(QStringLiteral("SELECT COUNT(*) FROM users WHERE updated_at = '2000-01-01 00:00:00'"))
                     .toLongLong(),
                 5);
        // The entry spells out the role change and the new password, but not the changed name or
        // the cleared email.
        QCOMPARE(log().last(),
                 QStringLiteral("user:updated olive Updated user two (role cashier → manager, password changed)"));

        const qint64 three = users.getUserByUsername(QStringLiteral("three"))->user.id;
        // An update that names no field must leave the row alone; even updated_at keeps the old
        // time.
        users.updateUser(m_owner, three, UserChanges{});
        QCOMPARE(m_t->scalar(QStringLiteral("SELECT updated_at FROM users WHERE id = %1").arg(three)).toString(),
                 QStringLiteral("2000-01-01 00:00:00"));
    }

    void allUsersNewestFirst()
    {
        // Removes the accounts from init() so that the list below is complete. Their ids are dead
        // from here on, which is why m_owner is set again before it is used to create users.
        m_t->db().execute(QStringLiteral("DELETE FROM users"));
        UserService& users = m_t->app().users();
        m_owner = addUser(*m_t, {QStringLiteral("boss"), QStringLiteral("Boss"), QStringLiteral("owner")});
        for (const char* name : {"old", "newest", "middle"})
            users.createUser(m_owner, NewUser{QString::fromLatin1(name), QStringLiteral("h"), QStringLiteral("N"),
                                              QStringLiteral("cashier")});
        // Accounts made in quick succession could share a timestamp, so the times are fixed by
        // hand. The resulting order differs from insertion order, reversed or not, and from the
        // alphabet, so only sorting by created_at gives it. The ELSE branch is for middle.
        m_t->db().execute(
            QStringLiteral("UPDATE users SET created_at = CASE username WHEN 'old' THEN '2026-01-01 00:00:00' "
                           "WHEN 'newest' THEN '2026-03-01 00:00:00' WHEN 'boss' THEN '2025-01-01 00:00:00' ELSE "
                           "'2026-02-01 00:00:00' END"));
        QStringList names;
        for (const UserRecord& r : users.getAllUsers())
            names << r.username;
        QCOMPARE(names, (QStringList{QStringLiteral("newest"), QStringLiteral("middle"), QStringLiteral("old"),
                                     QStringLiteral("boss")}));
    }

    // A PIN identifies one person: one already held by another active account is refused, the
    // one set before digests were kept included, and sign-in finds the holder by the digest.
    void aPinIdentifiesOnePerson()
    {
        AuthService& auth = m_t->app().auth();
        auth.setPin(m_owner, m_manager, QStringLiteral("2468"));
        // Gives the message of the refusal, or an empty text if the PIN was accepted, which then
        // fails the comparison below.
        const QString refused = [&] {
            try {
                auth.setPin(m_owner, m_cashier, QStringLiteral("2468"));
            } catch (const Error& e) {
                return e.message();
            }
            return QString();
        }();
        QCOMPARE(refused, QStringLiteral("That PIN is already in use"));
        // The check has to come before the write: after the refusal the cashier still has no PIN
        // at all.
        QVERIFY(m_t->app().users().getUserById(m_cashier)->pin_hash.isEmpty());
        // Kept before digests: found by its hash.
        addUser(*m_t,
                {QStringLiteral("old_pin"), QStringLiteral("Old Pin"), QStringLiteral("cashier"), fixtures::kPin1234});
        // This account was given only a hash and no digest, so comparing digests alone would miss
        // the clash and let two people share 1234.
        QVERIFY_THROWS_EXCEPTION(Error, auth.setPin(m_owner, m_cashier, QStringLiteral("1234")));
        // A refused attempt does not block the account; a free PIN is accepted straight
        // afterwards.
        auth.setPin(m_owner, m_cashier, QStringLiteral("1357"));
        // No username is given, so the PIN alone has to lead to the right account. Two PINs and
        // two holders show that it does not simply return the first match.
        QCOMPARE(auth.signInWithPin(QStringLiteral("2468"))->userId, m_manager);
        QCOMPARE(auth.signInWithPin(QStringLiteral("1357"))->userId, m_cashier);
        // Its holder may set it again; clearing it frees it.
        auth.setPin(m_owner, m_manager, QStringLiteral("2468"));
        // An empty PIN means clear it. Only then can the cashier take 2468, which replaces the
        // 1357 set before.
        auth.setPin(m_owner, m_manager, QString());
        auth.setPin(m_owner, m_cashier, QStringLiteral("2468"));
        QCOMPARE(auth.signInWithPin(QStringLiteral("2468"))->userId, m_cashier);
        QVERIFY(!m_t->scalar(QStringLiteral("SELECT value FROM settings WHERE key = 'pin_lookup_key'"))
                     .toString()
                     .isEmpty()); // the digests' key, kept sealed
    }

    // Role grants are the owner's to change, and owner-only rights cannot be given away.
    void grantsAreTheOwners()
    {
        PermissionService& permissions = m_t->app().permissions();
        // Returns the refusal's message, or an empty text when the grants were saved, so refused
        // and accepted cases are compared in the same way.
        const auto refusal = [&](qint64 actor, const QList<Grant>& grants) {
            try {
                permissions.saveGrants(actor, grants);
            } catch (const Error& e) {
                return e.message();
            }
            return QString();
        };
        // A grant is a role, a permission and whether it is given. These two differ in kind:
        // changing settings is reserved for the owner, while refunds may be handed to a cashier.
        const QList<Grant> giveSettings = {{QStringLiteral("manager"), QStringLiteral("settings:manage"), true}};
        const QList<Grant> giveRefunds = {{QStringLiteral("cashier"), QStringLiteral("sales:refund"), true}};
        // The grant itself is acceptable, since the owner saves the very same one below. The
        // refusal is therefore about who is asking.
        QCOMPARE(refusal(m_manager, giveRefunds), QStringLiteral("Only the owner can change role permissions"));
        // Here the actor is right and the permission is not. The message uses the readable label,
        // not the key settings:manage.
        QCOMPARE(refusal(m_owner, giveSettings), QStringLiteral("\"Change settings\" is for the owner only"));
        // Not even the owner can take a right away from the owner role, so an owner cannot lock
        // the role out of its own functions.
        QCOMPARE(refusal(m_owner, {{QStringLiteral("owner"), QStringLiteral("pos:use"), false}}),
                 QStringLiteral("The grants of owner cannot be changed"));
        // Shows that the manager's refused attempt left nothing behind, and gives the starting
        // point that makes the check after the save meaningful.
        QVERIFY(!m_t->app().access().can(m_cashier, QStringLiteral("sales:refund")));
        QCOMPARE(refusal(m_owner, giveRefunds), QString());
        QVERIFY(m_t->app().access().can(m_cashier, QStringLiteral("sales:refund")));
        QCOMPARE(log().last(),
                 QStringLiteral("permission:role_permissions_updated olive Owner updated role permissions"));
        // A grant an older version let through counts for nothing.
        m_t->db().execute(QStringLiteral("UPDATE role_permissions SET granted = 1 WHERE role = 'manager' AND "
                                         "permission = 'users:manage'"));
        // The row now says granted, yet the answer is still no: the owner-only rule is applied
        // when a right is checked, not only when grants are saved.
        QVERIFY(!m_t->app().access().can(m_manager, QStringLiteral("users:manage")));
    }

private:
    // Every account's role, state and PIN, to see that a refusal changed nothing.
    QString state()
    {
        // A cashier without a PIN reads like "cate:cashier:1:-". The COALESCE is needed because
        // joining text with NULL gives NULL in SQL, and group_concat skips NULLs, so accounts
        // without a PIN would drop out. The inner ORDER BY keeps the accounts in one order so that
        // two snapshots can be compared as text.
        return m_t
            ->scalar(QStringLiteral("SELECT group_concat(username || ':' || role || ':' || is_active || ':' || "
                                    "COALESCE(pin_hash, '-'), ' ') FROM (SELECT * FROM users ORDER BY id)"))
            .toString();
    }
    // Gives one line per entry as action, username and description, oldest first, so log().last()
    // is the latest change.
    QStringList log()
    {
        QStringList out;
        // The LEFT JOIN keeps entries whose user no longer exists. The three texts are filled in
        // by a single arg() call, so a percent sign inside a description is not taken for a
        // placeholder.
        for (const SqlRow& r : m_t->db().select(QStringLiteral(
                 "SELECT l.action, u.username, l.description FROM activity_logs l LEFT JOIN users u ON u.id = "
                 "l.user_id ORDER BY l.id")))
            out << QStringLiteral("%1 %2 %3").arg(r.text(u"action"), r.text(u"username"), r.text(u"description"));
        return out;
    }

    std::unique_ptr<TempHost> m_t;
    // Set again by init() for each test, since every database is new; an id must not be carried
    // from one test to the next.
    qint64 m_owner = 0;
    qint64 m_manager = 0;
    qint64 m_cashier = 0;
};

// No widgets are used, so a core application without a display is enough.
QTEST_GUILESS_MAIN(TestUsers)
#include "tst_users.moc"
