// Guards the user records: sign-in finds only active accounts by their exact name, an update
// touches only the named row and fields, empty contact details are stored as NULL, and a
// taken username is refused with the database's message.
#include "support/fixtures.h"

#include "host/error.h"

#include <QTest>

using namespace kovira;

class TestUsers : public QObject
{
    Q_OBJECT

private slots:
    void init() { m_t = std::make_unique<TempHost>(); }
    void cleanup() { m_t.reset(); }

    void createAndLookUp()
    {
        UserService& users = m_t->app().users();
        const qint64 id =
            users.createUser(NewUser{QStringLiteral("amina"), QStringLiteral("$2b$hash"),
                                     QStringLiteral("Amina Mwangi"), QStringLiteral("cashier"), QString(),
                                     QStringLiteral("0712 345678"), QStringLiteral("#0d9488"), std::nullopt});
        QCOMPARE(id, 1);
        const auto row = users.getUserByUsername(QStringLiteral("amina"));
        QVERIFY(row);
        QVERIFY(row->isNull(u"email")); // empty text becomes NULL
        QVERIFY(row->isNull(u"pin_hash"));
        QCOMPARE(row->text(u"phone"), QStringLiteral("0712 345678"));
        QCOMPARE(row->integer(u"is_active"), 1);
        QVERIFY(!users.getUserByUsername(QStringLiteral("Amina"))); // exact, case-sensitive

        users.toggleUserActive(id, false);
        QVERIFY(!users.getUserByUsername(QStringLiteral("amina")));
        QCOMPARE(users.getUserById(id)->integer(u"is_active"), 0);
        users.toggleUserActive(id, true);
        QVERIFY(users.getUserByUsername(QStringLiteral("amina")));
        QVERIFY(!users.getUserById(99));
    }

    // The shop always keeps an active owner, whoever asks: the service refuses, not only the screen.
    void lastOwnerStaysAnActiveOwner()
    {
        UserService& users = m_t->app().users();
        const qint64 owner =
            fixtures::addUser(*m_t, {QStringLiteral("own"), QStringLiteral("Own Er"), QStringLiteral("owner")});
        auto refusal = [](const std::function<void()>& call) {
            try {
                call();
            } catch (const Error& e) {
                return e.message();
            }
            return QString();
        };
        QCOMPARE(refusal([&] { users.toggleUserActive(owner, false); }),
                 QStringLiteral("Can't deactivate the last owner"));
        QCOMPARE(refusal([&] {
                     users.updateUser(owner, UserChanges{{}, {}, {}, QStringLiteral("manager")});
                 }),
                 QStringLiteral("Can't change the role of the last owner"));
        QCOMPARE(users.getUserById(owner)->text(u"role"), QStringLiteral("owner"));
        QCOMPARE(users.getUserById(owner)->integer(u"is_active"), 1);
        const qint64 second =
            fixtures::addUser(*m_t, {QStringLiteral("two"), QStringLiteral("Second"), QStringLiteral("owner")});
        users.toggleUserActive(owner, false); // another active owner remains
        QCOMPARE(refusal([&] { users.toggleUserActive(second, false); }),
                 QStringLiteral("Can't deactivate the last owner"));
    }

    void takenUsernameIsRefused()
    {
        UserService& users = m_t->app().users();
        users.createUser(
            NewUser{QStringLiteral("amina"), QStringLiteral("h"), QStringLiteral("A"), QStringLiteral("owner")});
        try {
            users.createUser(
                NewUser{QStringLiteral("amina"), QStringLiteral("h"), QStringLiteral("B"), QStringLiteral("cashier")});
            QFAIL("expected a uniqueness failure");
        } catch (const Error& e) {
            QVERIFY2(e.message().contains(QStringLiteral("users.username")), qPrintable(e.message()));
        }
        QCOMPARE(users.getAllUsers().size(), 1);
    }

    void updateTouchesOnlyTheNamedRowAndFields()
    {
        UserService& users = m_t->app().users();
        for (const char* name : {"one", "two", "three"})
            users.createUser(NewUser{QString::fromLatin1(name), QStringLiteral("h"), QString::fromLatin1(name),
                                     QStringLiteral("cashier"), QStringLiteral("x@y.z"), QStringLiteral("1")});
        m_t->db().execute(QStringLiteral("UPDATE users SET updated_at = '2000-01-01 00:00:00'"));

        users.updateUser(
            2, UserChanges{QStringLiteral("Two Changed"), QString(), std::nullopt, QStringLiteral("manager")});
        const SqlRow two = *users.getUserById(2);
        QCOMPARE(two.text(u"full_name"), QStringLiteral("Two Changed"));
        QVERIFY(two.isNull(u"email"));
        QCOMPARE(two.text(u"phone"), QStringLiteral("1")); // not named: unchanged
        QCOMPARE(two.text(u"role"), QStringLiteral("manager"));
        QVERIFY(two.text(u"updated_at") > QStringLiteral("2000-01-01 00:00:00"));
        QCOMPARE(m_t->scalar(QStringLiteral("SELECT COUNT(*) FROM users WHERE updated_at = '2000-01-01 00:00:00'"))
                     .toLongLong(),
                 2);

        users.updateUser(3, UserChanges{});
        QCOMPARE(users.getUserById(3)->text(u"updated_at"), QStringLiteral("2000-01-01 00:00:00"));
    }

    void credentialsAndLastLogin()
    {
        UserService& users = m_t->app().users();
        const qint64 id = users.createUser(NewUser{QStringLiteral("amina"),
                                                   QStringLiteral("old"),
                                                   QStringLiteral("A"),
                                                   QStringLiteral("owner"),
                                                   {},
                                                   {},
                                                   {},
                                                   QStringLiteral("pin-old")});
        users.resetPassword(id, QStringLiteral("new"));
        users.setPinHash(id, QStringLiteral("pin-new"));
        SqlRow row = *users.getUserById(id);
        QCOMPARE(row.text(u"password_hash"), QStringLiteral("new"));
        QCOMPARE(row.text(u"pin_hash"), QStringLiteral("pin-new"));
        QVERIFY(row.isNull(u"last_login"));

        users.setPinHash(id, std::nullopt);
        users.updateUserLastLogin(id);
        row = *users.getUserById(id);
        QVERIFY(row.isNull(u"pin_hash"));
        QVERIFY(!row.isNull(u"last_login"));
    }

    void allUsersNewestFirst()
    {
        UserService& users = m_t->app().users();
        for (const char* name : {"old", "newest", "middle"})
            users.createUser(NewUser{QString::fromLatin1(name), QStringLiteral("h"), QStringLiteral("N"),
                                     QStringLiteral("cashier")});
        m_t->db().execute(
            QStringLiteral("UPDATE users SET created_at = CASE username WHEN 'old' THEN '2026-01-01 00:00:00' "
                           "WHEN 'newest' THEN '2026-03-01 00:00:00' ELSE '2026-02-01 00:00:00' END"));
        QStringList names;
        for (const SqlRow& r : users.getAllUsers())
            names << r.text(u"username");
        QCOMPARE(names, (QStringList{"newest", "middle", "old"}));
    }

private:
    std::unique_ptr<TempHost> m_t;
};

QTEST_GUILESS_MAIN(TestUsers)
#include "tst_users.moc"
