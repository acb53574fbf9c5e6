// Guards how settings are read and written: seeded rows win over the facade's defaults, a
// save of several keys is all-or-nothing, and the two M-Pesa secrets never sit in the database
// in plain text (while a plain value from an older installation still reads).
#include "support/fixtures.h"

#include "host/error.h"
#include "host/platform/platform.h"
#include "host/secret_store.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <thread>
#include <vector>

using namespace kovira;

// QtTest calls init() before every test function, and again for each data row, then cleanup()
// afterwards, so each case starts on a host of its own and may break or rewrite the settings
// freely. Values go in through saveSettings(), a fixture or raw SQL, and are read back through the
// facade's getSettings(), the settings service or a direct query. The last tests partly or wholly
// drive the secret stores on their own key files instead.
class TestSettings : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_t = std::make_unique<TempHost>();
        // The user belongs to the host made just above, so it has to be added again each time;
        // saveSettings() takes its id as the first argument.
        m_owner = fixtures::addUser(*m_t, {QStringLiteral("owner"), QStringLiteral("Owner"), QStringLiteral("owner")});
    }
    // Also runs after a failed check, so a broken case cannot leave its rows to the next one.
    void cleanup() { m_t.reset(); }

    // Each row names a key and the value the merged record must hold. For tax_rate the row in the
    // database says 0 and the default 16, so 0 is expected; printer_type has no row, so its
    // default shows through.
    void seededRowsOverlayFacadeDefaults_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");
        QTest::newRow("seeded tax_rate beats default 16") << "tax_rate"
                                                          << "0";
        QTest::newRow("seeded threshold beats default 5") << "low_stock_threshold"
                                                          << "10";
        QTest::newRow("seeded receipt header") << "receipt_header"
                                               << "Thank you for your purchase!";
        QTest::newRow("default for a missing row") << "printer_type"
                                                   << "none";
        QTest::newRow("default drawer") << "open_drawer_on_sale"
                                        << "yes";
        QTest::newRow("default account ref") << "mpesa_account_ref"
                                             << "Kovira POS";
        QTest::newRow("seeded key outside the catalogue") << "sound_enabled"
                                                          << "1";
    }
    void seededRowsOverlayFacadeDefaults()
    {
        QFETCH(QString, key);
        QFETCH(QString, expected);
        const Settings s = m_t->app().db().getSettings();
        // Checked before the value, so that a missing key is reported as missing and not as a
        // wrong value.
        QVERIFY(s.contains(key));
        QCOMPARE(s.value(key), expected);
    }

    void anyRowIsInTheRecord()
    {
        // Written by SQL, past the service, so nothing but the row itself can bring the key into
        // the record.
        m_t->db().execute(QStringLiteral("INSERT INTO settings (key, value) VALUES ('custom_key', 'v')"));
        QCOMPARE(m_t->app().db().getSettings().value(QStringLiteral("custom_key")), QStringLiteral("v"));
    }

    void singleKeyAccess()
    {
        SettingsService& s = m_t->app().settingsService();
        QCOMPARE(s.getSetting(QStringLiteral("setup_completed")), std::nullopt);
        // A row that holds an empty text reads as no value, so callers of getSetting() need not
        // tell the two apart.
        QCOMPARE(s.getSetting(QStringLiteral("business_address")), std::nullopt); // seeded empty
        QCOMPARE(s.getSetting(QStringLiteral("currency")), std::optional<QString>(QStringLiteral("KES")));

        fixtures::setSettings(*m_t, {{QStringLiteral("setup_completed"), QStringLiteral("true")},
                                     {QStringLiteral("currency"), QStringLiteral("USD")}});
        QCOMPARE(s.getSetting(QStringLiteral("setup_completed")), std::optional<QString>(QStringLiteral("true")));
        QCOMPARE(s.getSetting(QStringLiteral("currency")), std::optional<QString>(QStringLiteral("USD")));
        // The currency row was there already: the second write has to replace its value, not add
        // another row.
        QCOMPARE(m_t->scalar(QStringLiteral("SELECT COUNT(*) FROM settings WHERE key = 'currency'")).toLongLong(), 1);
        // Counted after both writes above, so the number must be updated when the set of rows
        // getAllSettings() returns changes.
        QCOMPARE(s.getAllSettings().size(), 24);
    }

    void saveIsAllOrNothing()
    {
        // A key the database refuses half-way through the save.
        m_t->db().execute(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON settings WHEN NEW.key = 'boom' "
                                         "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
        DataFacade& db = m_t->app().db();
        SettingsService& settings = m_t->app().settingsService();
        // The refused key is saved together with two good ones. Both of those are read back
        // afterwards, so a leftover write of either is caught.
        try {
            settings.saveSettings(m_owner, {{QStringLiteral("business_name"), QStringLiteral("Duka")},
                                            {QStringLiteral("boom"), QStringLiteral("x")},
                                            {QStringLiteral("tax_rate"), QStringLiteral("16")}});
            QFAIL("expected the save to fail");
        } catch (const Error& e) {
            // The text given to RAISE in the trigger has to reach the caller unchanged as the
            // error's message.
            QCOMPARE(e.message(), QStringLiteral("refused"));
        }
        const Settings s = db.getSettings();
        QCOMPARE(s.value(QStringLiteral("business_name")), QStringLiteral("My Store"));
        QCOMPARE(s.value(QStringLiteral("tax_rate")), QStringLiteral("0"));

        // Only what changed is written: the seeded tax rate, read back unchanged, is left alone.
        QCOMPARE(settings.saveSettings(m_owner, {{QStringLiteral("business_name"), QStringLiteral("Duka")},
                                                 {QStringLiteral("tax_rate"), QStringLiteral("0")}}),
                 QStringList{QStringLiteral("business_name")});
        // The trigger is still in place but fires only for 'boom'. That this save works also shows
        // that a refused save does not block the next one.
        QCOMPARE(db.getSettings().value(QStringLiteral("business_name")), QStringLiteral("Duka"));
    }

    // The same checks run for both ways a secret gets stored, since sealing in only one of them
    // would leave the other writing plain text.
    void secretsAreProtectedAtRest_data()
    {
        QTest::addColumn<bool>("throughScreen");
        QTest::newRow("saved from the settings screen") << true;
        QTest::newRow("stored at set-up") << false;
    }
    void secretsAreProtectedAtRest()
    {
        QFETCH(bool, throughScreen);
        const QString secret = QStringLiteral("bf7709c58d3c9fc02e42c021644d3147");
        if (throughScreen)
            m_t->app().settingsService().saveSettings(m_owner, {{QStringLiteral("mpesa_passkey"), secret}});
        else
            fixtures::setSetting(*m_t, QStringLiteral("mpesa_passkey"), secret);

        // Read by SQL because the service and the facade hand back the opened value, which would
        // hide what is really stored.
        const QString stored =
            m_t->scalar(QStringLiteral("SELECT value FROM settings WHERE key = 'mpesa_passkey'")).toString();
        QVERIFY(SecretStore::isProtected(stored));
        // The mark that isProtected() looks for is not enough on its own: a marked value could
        // still carry the secret inside it.
        QVERIFY(!stored.contains(secret));

        QCOMPARE(m_t->app().db().getSettings().value(QStringLiteral("mpesa_passkey")), secret);
        QCOMPARE(m_t->app().settingsService().getSetting(QStringLiteral("mpesa_passkey")), std::optional(secret));
        // Stays false if the row is missing as well as if its value is wrong, so the list must
        // both contain the key and open it.
        bool seen = false;
        for (const SqlRow& r : m_t->app().settingsService().getAllSettings())
            if (r.text(u"key") == QLatin1String("mpesa_passkey"))
                seen = r.text(u"value") == secret;
        QVERIFY(seen);

        // Where the system seals for the account (Windows' DPAPI) there is no key file.
        const QFileInfo key(m_t->path(QStringLiteral(".kovira-secret.key")));
        QCOMPARE(key.exists(), !platform::hasUserProtection());
        // Masks out the owner's bits: whatever the owner may do, group and others must have
        // neither read nor write access.
        if (key.exists())
            QCOMPARE(key.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
                     QFile::Permissions());
    }

    // Many threads sealing their first secret at once: one key is made and published whole, and
    // every sealed value opens afterwards; a key of the wrong length is refused, not used.
    void firstUseOfTheKeyFromManyThreads()
    {
        // Only the first use of a directory can race to make the key, so each round takes a new,
        // empty one.
        for (int round = 0; round < 10; ++round) {
            QTemporaryDir dir;
            const QString keyPath = dir.filePath(QStringLiteral(".kovira-secret.key"));
            std::vector<std::thread> threads;
            // Sized before the threads start: each writes only its own element, so no lock is
            // needed. Appending from the threads would be a data race.
            std::vector<QString> sealed(8);
            std::atomic<int> failures{0};
            for (int i = 0; i < 8; ++i)
                threads.emplace_back([&, i] {
                    // An exception leaving a thread's function would end the whole process, so
                    // failures are counted here and checked after the join.
                    try {
                        KeyFileSecretStore store(keyPath);
                        sealed[size_t(i)] = store.protect(QStringLiteral("secret %1").arg(i));
                    } catch (const Error&) {
                        ++failures;
                    }
                });
            for (std::thread& t : threads)
                t.join();
            QCOMPARE(failures.load(), 0);
            // A new store has only the key file to go by. Had two threads sealed with different
            // keys, at least one of the eight values would not open.
            KeyFileSecretStore later(keyPath);
            for (int i = 0; i < 8; ++i)
                QCOMPARE(later.unprotect(sealed[size_t(i)]), std::optional(QStringLiteral("secret %1").arg(i)));
            // The hidden filter is needed because the key's name starts with a dot. Comparing the
            // whole listing also catches temporary files left behind.
            QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
                     QStringList{QFileInfo(keyPath).fileName()});
        }
        QTemporaryDir dir;
        const QString keyPath = dir.filePath(QStringLiteral(".kovira-secret.key"));
        QFile shortKey(keyPath);
        QVERIFY(shortKey.open(QIODevice::WriteOnly));
        shortKey.write("too short");
        // Closing flushes the nine bytes to disk, so the store meets a short key and not an empty
        // file.
        shortKey.close();
        KeyFileSecretStore store(keyPath);
        QVERIFY_THROWS_EXCEPTION(Error, store.protect(QStringLiteral("x")));
    }

    void plainValueFromAnOlderInstallation()
    {
        // Inserted by SQL, since a save through the service would seal the value.
        m_t->db().execute(
            QStringLiteral("INSERT INTO settings (key, value) VALUES ('mpesa_consumer_secret', 'old-plain')"));
        SettingsService& s = m_t->app().settingsService();
        QCOMPARE(s.getSetting(QStringLiteral("mpesa_consumer_secret")),
                 std::optional<QString>(QStringLiteral("old-plain")));
        QCOMPARE(m_t->app().db().getSettings().value(QStringLiteral("mpesa_consumer_secret")),
                 QStringLiteral("old-plain"));

        // Saving a new value replaces the plain text with a sealed one, so an older row is
        // converted when the secret is next changed.
        s.saveSettings(m_owner, {{QStringLiteral("mpesa_consumer_secret"), QStringLiteral("new-secret")}});
        QVERIFY(SecretStore::isProtected(
            m_t->scalar(QStringLiteral("SELECT value FROM settings WHERE key = 'mpesa_consumer_secret'")).toString()));
        QCOMPARE(s.getSetting(QStringLiteral("mpesa_consumer_secret")),
                 std::optional<QString>(QStringLiteral("new-secret")));
    }

    void secretThatCannotBeOpenedReadsAsMissing()
    {
        // There would be no key file to remove or replace on such a system.
        if (platform::hasUserProtection())
            QSKIP("Sealed for this account by the system: another account's values are refused in "
                  "tst_windows_platform");
        fixtures::setSettings(*m_t, {{QStringLiteral("mpesa_passkey"), QStringLiteral("pk")},
                                     {QStringLiteral("mpesa_shortcode"), QStringLiteral("174379")}});
        // Another user's key: the database came from elsewhere.
        QVERIFY(QFile::remove(m_t->path(QStringLiteral(".kovira-secret.key"))));
        KeyFileSecretStore other(m_t->path(QStringLiteral(".kovira-secret.key")));
        // Without this call the test would cover a missing key, not a wrong one.
        other.protect(QStringLiteral("makes a new key"));

        QCOMPARE(m_t->app().settingsService().getSetting(QStringLiteral("mpesa_passkey")), std::nullopt);
        const Settings s = m_t->app().db().getSettings();
        // The service gives no value where the record gives an empty one. The shortcode below
        // still reads, so one unreadable secret does not spoil the whole record.
        QCOMPARE(s.value(QStringLiteral("mpesa_passkey")), QString());
        QCOMPARE(s.value(QStringLiteral("mpesa_shortcode")), QStringLiteral("174379"));
    }

    // Where the system seals values per account (Windows DPAPI, tested under Wine in
    // tst_windows_platform), new values are sealed by it, while the key file's values of an
    // earlier installation and plain ones still read.
    void systemSealedStoreReadsEarlierValues()
    {
        const QString keyPath = m_t->path(QStringLiteral("store.key"));
        // Sealed with the same key path that the system-backed store is given below, which is how
        // that store can open it later.
        const QString fromKeyFile = KeyFileSecretStore(keyPath).protect(QStringLiteral("old secret"));
        // Declared before the store, because the sealing function holds a reference to it.
        int seals = 0;
        // A stand-in for the system: reversible, and refusing what it did not seal.
        auto seal = [&seals](std::string_view in, std::string& out, std::string&) {
            ++seals;
            // Reversing keeps the plain text out of the result: "abc" becomes "sealed:cba".
            out = "sealed:" + std::string(in.rbegin(), in.rend());
            return true;
        };
        auto open = [](std::string_view in, std::string& out, std::string& error) {
            if (in.substr(0, 7) != "sealed:") {
                error = "not sealed here";
                return false;
            }
            // Reads backwards and stops seven characters short, at the end of the prefix:
            // "sealed:cba" gives "abc" again.
            out.assign(in.rbegin(), in.rend() - 7);
            return true;
        };
        UserSecretStore store(keyPath, seal, open);
        // The accented letter and the tick check that text outside ASCII survives the trip through
        // bytes and back.
        const QString sealed = store.protect(QStringLiteral("pässkey ✓"));
        // One protect() asks the system exactly once.
        QCOMPARE(seals, 1);
        QVERIFY(sealed.startsWith(QLatin1String(SecretStore::kUserPrefix)));
        QVERIFY(SecretStore::isProtected(sealed));
        QVERIFY(!sealed.contains(QLatin1String("pässkey")));
        QCOMPARE(store.unprotect(sealed), std::optional<QString>(QStringLiteral("pässkey ✓")));
        QCOMPARE(store.unprotect(fromKeyFile), std::optional<QString>(QStringLiteral("old secret")));
        QCOMPARE(store.unprotect(QStringLiteral("plain")), std::optional<QString>(QStringLiteral("plain")));
        // Once the prefix is there, a value that cannot be opened reads as nothing. It is not
        // passed through as it stands, the way the unmarked "plain" above is.
        QCOMPARE(store.unprotect(QLatin1String(SecretStore::kUserPrefix) + QStringLiteral("bm61HXVoBMeeNU==")),
                 std::nullopt); // another account's value
        QCOMPARE(store.unprotect(QLatin1String(SecretStore::kUserPrefix) + QStringLiteral("***")), std::nullopt);
    }

private:
    std::unique_ptr<TempHost> m_t;
    // Valid only for the current m_t; init() sets both together.
    qint64 m_owner = 0;
};

// Runs without a GUI application, so no display is needed. The moc include after it is required
// because the Q_OBJECT class is declared in a source file.
QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
