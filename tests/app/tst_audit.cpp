// Guards the audit trail: a write never blocks or fails its caller and survives the caller's
// rollback (it is never part of the caller's transaction); the reader's filters pick exactly
// the documented rows, comparing UTC calendar dates.
#include "support/temp_host.h"

#include "host/error.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

using namespace kovira;

using IdList = QList<qint64>;
// Lets Qt Test carry a filter in a data column, which stores its values as QVariant.
Q_DECLARE_METATYPE(kovira::AuditLogFilter)

class TestAudit : public QObject
{
    Q_OBJECT

private slots:
    // In the fresh table the users get ids 1 and 2 in this order; the tests below refer to them by
    // those numbers.
    void init()
    {
        m_t = std::make_unique<TempHost>();
        Database db = m_t->db();
        db.execute(QStringLiteral("INSERT INTO users (username, password_hash, full_name) VALUES "
                                  "('amina', 'x', 'Amina Mwangi'), ('otieno', 'x', 'Otieno Ouma')"));
    }
    void cleanup() { m_t.reset(); }

    // Logs one full entry and one with just an action, to show that each field lands in its own
    // column and that what is left out is stored as NULL, not as empty text.
    void logWritesTheEntry()
    {
        AuditService& audit = m_t->app().auditService();
        audit.log(AuditEntry{1, QStringLiteral("sale:completed"), QStringLiteral("sale"), 42,
                             QStringLiteral("INV-00042 — 1234.50 (2 items)"), std::nullopt, std::nullopt,
                             QJsonObject{{QStringLiteral("payments"), QJsonArray{QStringLiteral("cash")}}}});
        audit.log(AuditEntry{std::nullopt, QStringLiteral("login")});
        // log() only queues the entry, so reading the table before this wait could miss it.
        audit.waitForPendingWrites();

        const SqlRows rows = m_t->db().select(QStringLiteral("SELECT * FROM activity_logs ORDER BY id"));
        QCOMPARE(rows.size(), 2);
        const SqlRow& r = rows.first();
        QCOMPARE(r.integer(u"user_id"), 1);
        QCOMPARE(r.text(u"action"), QStringLiteral("sale:completed"));
        QCOMPARE(r.text(u"entity_type"), QStringLiteral("sale"));
        QCOMPARE(r.integer(u"entity_id"), 42);
        QCOMPARE(r.text(u"description"), QStringLiteral("INV-00042 — 1234.50 (2 items)"));
        // The metadata is stored as compact JSON, without blanks or line breaks.
        QCOMPARE(r.text(u"metadata"), QStringLiteral("{\"payments\":[\"cash\"]}"));
        QVERIFY(r.isNull(u"old_value") && r.isNull(u"new_value") && r.isNull(u"ip_address") && r.isNull(u"user_agent"));
        QVERIFY(!r.isNull(u"created_at"));
        const SqlRow& bare = rows.last();
        QVERIFY(bare.isNull(u"user_id") && bare.isNull(u"entity_type") && bare.isNull(u"metadata"));
    }

    // There is no try block on purpose: an exception from log() or from the wait would fail the
    // test. The bad entry is dropped and leaves no row.
    void failedWriteNeverReachesTheCaller()
    {
        AuditService& audit = m_t->app().auditService();
        audit.log(AuditEntry{999, QStringLiteral("sale:completed")}); // no such user: the insert fails
        audit.waitForPendingWrites();
        QCOMPARE(m_t->scalar(QStringLiteral("SELECT COUNT(*) FROM activity_logs")).toLongLong(), 0);
    }

    // The entry is logged inside a transaction that then fails. The category is rolled back and
    // the entry stays, so the two can't share a transaction.
    void entrySurvivesTheCallersRollback()
    {
        AuditService& audit = m_t->app().auditService();
        Database db = m_t->db();
        // The transaction passes the error on after rolling back, so the caller still learns that
        // its action failed.
        QVERIFY_THROWS_EXCEPTION(Error, db.transaction([&] {
            db.execute(QStringLiteral("INSERT INTO categories (name) VALUES ('gone')"));
            audit.log(AuditEntry{1, QStringLiteral("permission:role_permissions_updated")});
            throw Error(QStringLiteral("the action failed"));
        }));
        audit.waitForPendingWrites();
        QCOMPARE(m_t->scalar(QStringLiteral("SELECT COUNT(*) FROM activity_logs")).toLongLong(), 1);
        // A fresh database already has one category. Had the insert survived, the count would be
        // 2.
        QCOMPARE(m_t->scalar(QStringLiteral("SELECT COUNT(*) FROM categories")).toLongLong(), 1);
    }

    // The expected ids stand for the five rows that filters() inserts, numbered 1 to 5 in the
    // order of its statement.
    void filters_data()
    {
        QTest::addColumn<AuditLogFilter>("filter");
        QTest::addColumn<IdList>("ids");
        // Builds a filter with just the named fields set, so each case tests those against the
        // defaults.
        auto f = [](auto set) {
            AuditLogFilter filter;
            set(filter);
            return filter;
        };
        QTest::newRow("none, newest first") << AuditLogFilter{} << IdList{5, 4, 3, 2, 1};
        QTest::newRow("from") << f([](auto& x) { x.from = QStringLiteral("2026-12-02"); }) << IdList{5, 4, 3, 2};
        // Row 2 is from 23:30 on the 2nd. It is in because the end date covers its whole day, not
        // just its midnight.
        QTest::newRow("to is inclusive") << f([](auto& x) { x.to = QStringLiteral("2026-12-02"); }) << IdList{2, 1};
        // 2: 23:30 UTC on the 2nd is already the 3rd in Nairobi; the UTC date decides.
        QTest::newRow("one UTC day") << f([](auto& x) { x.from = x.to = QStringLiteral("2026-12-03"); })
                                     << IdList{4, 3};
        QTest::newRow("user") << f([](auto& x) { x.userId = 1; }) << IdList{5, 3, 1};
        // Matches "sale:completed", "Sale:refunded" and "sale_manual": case is ignored on both
        // sides.
        QTest::newRow("action prefix, any case")
            << f([](auto& x) { x.action = QStringLiteral("SALE"); }) << IdList{5, 2, 1};
        // The colon is part of the prefix, so "sale_manual" (row 5) drops out.
        QTest::newRow("action prefix with colon")
            << f([](auto& x) { x.action = QStringLiteral("sale:"); }) << IdList{2, 1};
        // In an SQL LIKE pattern an underscore stands for any one character, which would let in
        // "sale:completed" and "Sale:refunded" too. It has to be escaped or compared as plain
        // text.
        QTest::newRow("underscore is literal") << f([](auto& x) { x.action = QStringLiteral("sale_"); }) << IdList{5};
        QTest::newRow("entity type") << f([](auto& x) { x.entityType = QStringLiteral("sale"); }) << IdList{2, 1};
        // The limit is applied after sorting, so it keeps the newest rows.
        QTest::newRow("limit") << f([](auto& x) { x.limit = 2; }) << IdList{5, 4};
        // All conditions must hold: the date leaves rows 2 to 5, user 1 leaves 3 and 5, and the
        // prefix "p" leaves 3.
        QTest::newRow("combined") << f([](auto& x) {
            x.userId = 1;
            x.from = QStringLiteral("2026-12-02");
            x.action = QStringLiteral("p");
        }) << IdList{3};
    }
    void filters()
    {
        QFETCH(AuditLogFilter, filter);
        QFETCH(IdList, ids);
        // Inserted again for each data row, since init() gives each one an empty table; that keeps
        // the ids at 1 to 5.
        m_t->db().execute(
            QStringLiteral("INSERT INTO activity_logs (user_id, action, entity_type, created_at) VALUES "
                           "(1, 'sale:completed', 'sale', '2026-12-01 10:00:00'),"
                           "(2, 'Sale:refunded', 'sale', '2026-12-02 23:30:00'),"
                           "(1, 'permission:role_permissions_updated', 'role_permissions', '2026-12-03 00:10:00'),"
                           "(NULL, 'login', NULL, '2026-12-03 12:00:00'),"
                           "(1, 'sale_manual', NULL, '2026-12-04 08:00:00')"));
        const QList<AuditLogRecord> rows = m_t->app().auditService().getLogs(filter);
        IdList got;
        for (const AuditLogRecord& r : rows)
            got << r.id;
        // Compares the order as well as the set, so newest first is checked in each case.
        QCOMPARE(got, ids);
        // The name comes from the users table. An entry without a user, such as row 4, must still
        // be listed, with no name.
        for (const AuditLogRecord& r : rows)
            QCOMPARE(r.user_name, !r.user_id ? std::nullopt
                                             : std::optional(*r.user_id == 1 ? QStringLiteral("Amina Mwangi")
                                                                             : QStringLiteral("Otieno Ouma")));
    }

    // The query counts from 1 to 205 to insert that many entries, five more than a call without a
    // filter returns.
    void defaultLimitIs200()
    {
        m_t->db().execute(
            QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 205) "
                           "INSERT INTO activity_logs (action) SELECT 'login' FROM n"));
        QCOMPARE(m_t->app().auditService().getLogs().size(), 200);
    }

private:
    std::unique_ptr<TempHost> m_t;
};

// No window is opened, so these tests run without a display.
QTEST_GUILESS_MAIN(TestAudit)
#include "tst_audit.moc"
