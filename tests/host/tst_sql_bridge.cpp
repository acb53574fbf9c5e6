// Guards the bridge contract every service relies on: values bind and decode by the documented
// rules, placeholders bind by their number, failures carry the database's text and write
// nothing, transactions are all-or-nothing, migrations refuse a file they did not make, and the
// bridge holds up when several threads use it at once.
#include "support/temp_host.h"

#include "host/error.h"
#include "host/migrations.h"
#include "host/wal_batch_vfs.h"

#include <QJsonArray>

#include <QJsonObject>
#include <QtConcurrent/QtConcurrentRun>
#include <QTest>
#include <QThread>

#include <sqlite3.h>

#include <atomic>

using namespace kovira;

namespace {

// Changes the file through a plain SQLite connection, past the bridge, the way another program
// would. The checks in here return only from this helper, so a failure is recorded but the calling
// test goes on.
void rawExec(const QString& file, const char* sql)
{
    sqlite3* db = nullptr;
    QCOMPARE(sqlite3_open(file.toUtf8().constData(), &db), SQLITE_OK);
    char* err = nullptr;
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &err);
    // The text is copied before sqlite3_free releases SQLite's buffer, and the connection is
    // closed before the check, because a failing QVERIFY2 returns at once and would leave the file
    // open.
    const QString msg = err ? QString::fromUtf8(err) : QString();
    sqlite3_free(err);
    sqlite3_close(db);
    QVERIFY2(rc == SQLITE_OK, qPrintable(msg));
}

} // namespace

// Qt Test calls init and cleanup around each test and each data row, so every case starts with a
// new TempHost. The expected counts rely on that: a new file holds one category, "General".
class TestSqlBridge : public QObject
{
    Q_OBJECT

private slots:
    void init() { m_t = std::make_unique<TempHost>(); }
    void cleanup() { m_t.reset(); }

    // Each row names the column to write, the value bound to it, what SQLite's typeof must then
    // report, and the exact QVariant that must come back.
    void bindingAndDecoding_data()
    {
        QTest::addColumn<QString>("column");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("storedType");
        QTest::addColumn<QVariant>("decoded");

        // The int comes back as a qint64, the width SQLite uses for integers.
        QTest::newRow("number into INTEGER is an integer") << "i" << QVariant(3) << "integer" << QVariant(qint64(3));
        // The ".0" shows that the number reached SQLite as a REAL: TEXT affinity turns 3.0 into
        // "3.0", while the INTEGER affinity of the row above turns the same 3.0 back into the
        // integer 3.
        QTest::newRow("number into TEXT is its REAL text")
            << "t" << QVariant(3) << "text" << QVariant(QStringLiteral("3.0"));
        QTest::newRow("text stays text") << "t" << QVariant(QStringLiteral("3")) << "text"
                                         << QVariant(QStringLiteral("3"));
        // SQLite converts a REAL for an INTEGER column only when nothing is lost, so 2.5 keeps its
        // type.
        QTest::newRow("fraction into INTEGER stays real") << "i" << QVariant(2.5) << "real" << QVariant(2.5);
        QTest::newRow("real") << "r" << QVariant(0.1) << "real" << QVariant(0.1);
        // SQLite has no DATETIME type and gives such a column NUMERIC affinity: a whole number is
        // stored as an integer, and text that does not read as a number, like the timestamp below,
        // stays text.
        QTest::newRow("whole number into DATETIME") << "d" << QVariant(qint64(5)) << "integer" << QVariant(qint64(5));
        QTest::newRow("timestamp text unchanged") << "d" << QVariant(QStringLiteral("2024-05-01 14:03:22")) << "text"
                                                  << QVariant(QStringLiteral("2024-05-01 14:03:22"));
        QTest::newRow("null") << "t" << QVariant() << "null" << QVariant();
        QTest::newRow("bool is JSON text") << "t" << QVariant(true) << "text" << QVariant(QStringLiteral("true"));
        QTest::newRow("list is JSON text")
            << "t" << QVariant(QVariantList{1, QStringLiteral("a")}) << "text" << QVariant(QStringLiteral("[1,\"a\"]"));
        QTest::newRow("object is JSON text") << "t" << QVariant(QVariantMap{{QStringLiteral("k"), 2}}) << "text"
                                             << QVariant(QStringLiteral("{\"k\":2}"));
    }
    void bindingAndDecoding()
    {
        QFETCH(QString, column);
        QFETCH(QVariant, value);
        QFETCH(QString, storedType);
        QFETCH(QVariant, decoded);

        Database db = m_t->db();
        db.execute(QStringLiteral("CREATE TABLE v (i INTEGER, t TEXT, r REAL, d DATETIME)"));
        // A placeholder can stand for a value but not for a column name, so the name is put in
        // with arg. That replaces %1 and leaves $1 for the bridge to bind.
        db.execute(QStringLiteral("INSERT INTO v (%1) VALUES ($1)").arg(column), {value});
        const SqlRow row = *db.selectOne(QStringLiteral("SELECT typeof(%1) AS ty, %1 AS val FROM v").arg(column));
        QCOMPARE(row.text(u"ty"), storedType);
        const QVariant got = row.value(u"val");
        // QVariant compares numbers across types, so an int 3 would equal a qint64 3. The type is
        // therefore checked on its own, before the value.
        QCOMPARE(got.typeId(), decoded.typeId());
        QCOMPARE(got, decoded);
    }

    void blobDecodesAsByteList()
    {
        // Bytes decode as unsigned numbers: ff is 255, not -1, and 10 is 16.
        const SqlRow row = *m_t->db().selectOne(QStringLiteral("SELECT x'00ff10' AS b"));
        QCOMPARE(row.value(u"b").toList(), (QVariantList{0, 255, 16}));
    }

    void placeholdersBindByNumber()
    {
        // $2 before $1, $2 twice, and $3 beyond the values (binds NULL).
        const SqlRow row = *m_t->db().selectOne(QStringLiteral("SELECT $2 AS b, $1 AS a, $2 AS again, $3 AS missing"),
                                                {QStringLiteral("first"), QStringLiteral("second")});
        // Columns keep the order of the SELECT list, not that of the placeholder numbers.
        QCOMPARE(row.columns(), (QStringList{QStringLiteral("b"), QStringLiteral("a"), QStringLiteral("again"),
                                             QStringLiteral("missing")}));
        QCOMPARE(row.text(u"b"), QStringLiteral("second"));
        QCOMPARE(row.text(u"a"), QStringLiteral("first"));
        QCOMPARE(row.text(u"again"), QStringLiteral("second"));
        QVERIFY(row.isNull(u"missing"));
        QCOMPARE(row.toJson().value(u"a").toString(), QStringLiteral("first"));
    }

    void countOfEmptyTableIsOneRow()
    {
        const SqlRows rows = m_t->db().select(QStringLiteral("SELECT COUNT(*) AS c FROM users"));
        // An aggregate without GROUP BY answers one row even for an empty table, here with the
        // count 0, while the plain SELECT further down answers no rows at all.
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.first().value(u"c").typeId(), QMetaType::LongLong);
        QCOMPARE(rows.first().integer(u"c"), 0);
        QVERIFY(m_t->db().select(QStringLiteral("SELECT * FROM users")).isEmpty());
    }

    void executeAnswersChangesAndLastId()
    {
        Database db = m_t->db();
        const ExecResult ins =
            db.execute(QStringLiteral("INSERT INTO categories (name) VALUES ($1)"), {QStringLiteral("Drinks")});
        QCOMPARE(ins.rowsAffected, 1u);
        QCOMPARE(ins.lastInsertId, 2); // "General" is 1
        const ExecResult upd = db.execute(QStringLiteral("UPDATE categories SET sort_order = 5"));
        // The UPDATE has no WHERE, so it counts both "General" and "Drinks".
        QCOMPARE(upd.rowsAffected, 2u);
    }

    // A query from inside a streamed listing would reset the statement being stepped (the same
    // SQL is the same cached statement) and loop or corrupt the listing.
    void queryInsideAStreamedListingIsRefused()
    {
        Database db = m_t->db();
        const QString sql = QStringLiteral("SELECT name FROM categories");
        QString refusal;
        int rows = 0;
        // The refusal is thrown inside the row callback and must pass out through selectEach and
        // the transaction to reach this catch. The callback has then run once, so rows is 1.
        try {
            // On the writer: the window's thread reads there only inside its own transaction.
            db.transaction([&] {
                db.selectEach(sql, {}, [&](const SqlCursor&) {
                    ++rows;
                    db.select(sql);
                });
            });
        } catch (const Error& e) {
            refusal = e.message();
        }
        QCOMPARE(rows, 1);
        QCOMPARE(refusal, QStringLiteral("A query cannot run while a listing is being read; run it after the listing"));
        // The connection, and the cached statement, work as before afterwards.
        QCOMPARE(db.select(sql).size(), 1);
        // The table still has one category, so this complete listing takes rows from 1 to 2.
        db.selectEach(sql, {}, [&](const SqlCursor&) { ++rows; });
        QCOMPARE(rows, 2);
    }

    // The window's thread reads beside a writer that holds its transaction (an import batch, a
    // backup): it sees what was committed and does not wait for the rest.
    void windowReadsDoNotWaitForTheWriter()
    {
        Database db = m_t->db();
        const auto count = [&] {
            return db.select(QStringLiteral("SELECT COUNT(*) AS n FROM categories")).first().integer(u"n");
        };
        const qint64 before = count();
        // The two flags fix the order: the worker inserts and raises holding, this thread counts,
        // and only then does release let the worker commit.
        std::atomic<bool> holding{false};
        std::atomic<bool> release{false};
        auto writer = QtConcurrent::run([&] {
            db.transaction([&] {
                db.execute(QStringLiteral("INSERT INTO categories (name) VALUES ('Uncommitted')"));
                holding = true;
                // The wait is bounded at 500 times 10 ms, about 5 seconds. If count() had to wait
                // for the writer, this loop would run out, the insert would be committed, and seen
                // would be one too high.
                for (int i = 0; i < 500 && !release; ++i)
                    QThread::msleep(10);
            });
        });
        QTRY_VERIFY(holding);
        const qint64 seen = count();
        const bool stillHeld = !release;
        release = true;
        writer.waitForFinished();
        // The checks come after waitForFinished because a failing one returns from the test, and
        // the worker uses these local variables by reference.
        QVERIFY(stillHeld);
        QCOMPARE(seen, before); // the insert was not yet committed
        QCOMPARE(count(), before + 1);
    }

    void unknownConnectionIsRefused()
    {
        try {
            m_t->host().sqlBridge().select(QStringLiteral("sqlite:other.db"), QStringLiteral("SELECT 1"));
            // QFAIL records the failure and returns. It does not throw an Error, so the catch
            // below cannot swallow it.
            QFAIL("expected an error");
        } catch (const Error& e) {
            QCOMPARE(e.message(), QStringLiteral("database sqlite:other.db not loaded"));
        }
    }

    void constraintFailureWritesNothing()
    {
        Database db = m_t->db();
        const qint64 before = m_t->scalar(QStringLiteral("SELECT COUNT(*) FROM settings")).toLongLong();
        try {
            db.execute(QStringLiteral("INSERT INTO settings (key, value) VALUES ($1, $2)"),
                       {QStringLiteral("currency"), QStringLiteral("USD")});
            QFAIL("expected a constraint failure");
        } catch (const Error& e) {
            QVERIFY2(e.message().contains(QStringLiteral("UNIQUE constraint failed: settings.key")),
                     qPrintable(e.message()));
        }
        // Both the count and the value are checked: an insert that replaced the old row would
        // leave the count alone but turn KES into USD.
        QCOMPARE(m_t->scalar(QStringLiteral("SELECT COUNT(*) FROM settings")).toLongLong(), before);
        QCOMPARE(m_t->scalar(QStringLiteral("SELECT value FROM settings WHERE key = 'currency'")).toString(),
                 QStringLiteral("KES"));
    }

    void foreignKeysAreEnforced()
    {
        // SQLite keeps this setting per connection and normally starts with it off, so it has to
        // be switched on for each connection that is opened.
        QCOMPARE(m_t->scalar(QStringLiteral("PRAGMA foreign_keys")).toLongLong(), 1);
        QVERIFY_THROWS_EXCEPTION(Error,
                                 m_t->db().execute(QStringLiteral("INSERT INTO inventory (product_id) VALUES (999)")));
    }

    void connectionIsTuned()
    {
        // The journal mode is stored in the database file, while the three settings below belong
        // to the connection and are lost when it closes.
        QCOMPARE(m_t->scalar(QStringLiteral("PRAGMA journal_mode")).toString(), QStringLiteral("wal"));
        QCOMPARE(m_t->scalar(QStringLiteral("PRAGMA synchronous")).toLongLong(), 1); // NORMAL
        QCOMPARE(m_t->scalar(QStringLiteral("PRAGMA temp_store")).toLongLong(), 2);  // MEMORY
        // A negative cache_size is an amount in KiB, not a number of pages, so this is 64,000 KiB.
        QCOMPARE(m_t->scalar(QStringLiteral("PRAGMA cache_size")).toLongLong(), -64000);
    }

    void transactionIsAllOrNothing()
    {
        Database db = m_t->db();
        auto count = [&] { return m_t->scalar(QStringLiteral("SELECT COUNT(*) FROM categories")).toLongLong(); };

        QVERIFY_THROWS_EXCEPTION(Error, db.transaction([&] {
            db.execute(QStringLiteral("INSERT INTO categories (name) VALUES ('A')"));
            // The inner transaction joins the outer one. It ends without an error, yet B must not
            // be committed by itself, because the failure on the next line has to undo it as well.
            db.transaction([&] { db.execute(QStringLiteral("INSERT INTO categories (name) VALUES ('B')")); });
            db.execute(QStringLiteral("INSERT INTO categories (name, parent_id) VALUES ('C', 999)")); // FK failure
        }));
        // Only "General" is left. The counts that follow build on this: two inserts make 3, and
        // one more makes 4.
        QCOMPARE(count(), 1);

        db.transaction([&] {
            db.execute(QStringLiteral("INSERT INTO categories (name) VALUES ('A')"));
            db.execute(QStringLiteral("INSERT INTO categories (name) VALUES ('B')"));
        });
        QCOMPARE(count(), 3);
        // The connection is usable again after both.
        db.execute(QStringLiteral("INSERT INTO categories (name) VALUES ('D')"));
        QCOMPARE(count(), 4);
    }

    void otherThreadsWaitForATransaction()
    {
        // A worker's write must neither slip into nor break the UI thread's transaction.
        Database db = m_t->db();
        // Declared outside the transaction so that it outlives the exception and the worker can
        // still be waited for.
        QFuture<void> other;
        bool waited = false;
        QVERIFY_THROWS_EXCEPTION(Error, db.transaction([&] {
            db.execute(QStringLiteral("INSERT INTO categories (name) VALUES ('inside')"));
            // The lambda takes its own copy of db, since it may still be running after the
            // transaction's lambda has been left.
            other = QtConcurrent::run(
                [db] { db.execute(QStringLiteral("INSERT INTO categories (name) VALUES ('outside')")); });
            // This gives the worker time to finish if nothing holds it back. Without the pause, an
            // unfinished worker could just mean that it had not started yet.
            QThread::msleep(100);
            waited = !other.isFinished();
            throw Error(QStringLiteral("abandon"));
        }));
        // The worker can finish only now that the rollback has let it in. Waiting for it inside
        // the transaction would never end.
        other.waitForFinished();
        QVERIFY(waited);
        QStringList names;
        for (const SqlRow& r : db.select(QStringLiteral("SELECT name FROM categories ORDER BY id")))
            names << r.text(u"name");
        QCOMPARE(names, (QStringList{QStringLiteral("General"), QStringLiteral("outside")}));
    }

    void concurrentUseFromManyThreads()
    {
        ConnectionAccessor& accessor = m_t->app().connection();
        QList<QFuture<void>> workers;
        for (int w = 0; w < 4; ++w) {
            workers.append(QtConcurrent::run([&accessor, w] {
                for (int i = 0; i < 100; ++i) {
                    Database db = accessor.get(); // the first of these opens, the others wait for it
                    db.execute(QStringLiteral("INSERT INTO categories (name, sort_order) VALUES ($1, $2)"),
                               {QStringLiteral("c%1-%2").arg(w).arg(i), i});
                    db.select(QStringLiteral("SELECT * FROM categories WHERE sort_order = $1"), {i});
                }
            }));
        }
        for (auto& f : workers)
            f.waitForFinished();
        // Four workers with 100 inserts each, plus "General", make 401.
        QCOMPARE(m_t->scalar(QStringLiteral("SELECT COUNT(*) FROM categories")).toLongLong(), 401);
        // One record per migration shows that the migrations ran once, although four threads asked
        // for the connection together.
        QCOMPARE(m_t->scalar(QStringLiteral("SELECT COUNT(*) FROM _kovira_migrations")).toLongLong(),
                 qint64(schemaMigrations().size()));
    }

    // Many commits never let the write-ahead log eat the disk: it is checkpointed and cut back.
    void writeAheadLogStaysSmall()
    {
        const Database db = m_t->db();
        db.execute(QStringLiteral("CREATE TABLE filler (body BLOB)"));
        const QByteArray chunk(64 * 1024, 'f');
        db.transaction([&] { // one large change: about 20 MB of log
            for (int i = 0; i < 300; ++i)
                db.execute(QStringLiteral("INSERT INTO filler VALUES ($1)"), {chunk});
        });
        for (int i = 0; i < 600; ++i) { // 38 MB in ordinary commits, back to back
            db.execute(QStringLiteral("INSERT INTO filler VALUES ($1)"), {chunk});
            // SQLite keeps the log beside the database under the same name with "-wal" added.
            const qint64 wal = QFileInfo(m_t->path(QStringLiteral("kovira.db-wal"))).size();
            // The log may still have its 20 MB size after the first of these commits, so the limit
            // of 17 MiB applies from the second one on.
            if (i > 0)
                QVERIFY2(wal <= 17LL * 1024 * 1024, qPrintable(QStringLiteral("%1 at %2").arg(wal).arg(i)));
        }
    }

    // A commit only appends to the log; another thread copies it into the file soon after.
    void logIsCopiedIntoTheFileInTheBackground()
    {
        const Database db = m_t->db();
        db.execute(QStringLiteral("CREATE TABLE filler (body BLOB)"));
        const QString file = m_t->path(QStringLiteral("kovira.db"));
        const qint64 before = QFileInfo(file).size();
        // The counter is not tied to one bridge, so the test looks for a rise above this value
        // rather than for a fixed number.
        const quint64 checkpoints = SqlBridge::backgroundCheckpoints();
        const QByteArray chunk(64 * 1024, 'f');
        db.transaction([&] { // about 2,600 pages of log
            for (int i = 0; i < 160; ++i)
                db.execute(QStringLiteral("INSERT INTO filler VALUES ($1)"), {chunk});
        });
        QTRY_VERIFY_WITH_TIMEOUT(SqlBridge::backgroundCheckpoints() > checkpoints, 10000);
        // The 160 chunks of 65,536 bytes come to 10,485,760 bytes. The database file grows by that
        // much only when the rows have moved out of the log.
        QVERIFY(QFileInfo(file).size() >= before + 160LL * chunk.size());
        QCOMPARE(m_t->scalar(QStringLiteral("SELECT COUNT(*) FROM filler")).toLongLong(), 160);
    }

    // A commit's log pages reach the system in a few large writes, and are all there for
    // another connection the moment the commit returns. A transaction larger than the page
    // cache spills pages to the log before its commit, reads them back, and can still roll back.
    void commitWritesItsLogPagesTogether()
    {
        const Database db = m_t->db();
        db.execute(QStringLiteral("CREATE TABLE filler (k INTEGER PRIMARY KEY, body BLOB)"));
        db.execute(QStringLiteral("CREATE INDEX filler_body ON filler (body)"));
        const QByteArray chunk(3000, 'f');
        // These counters are not tied to one database either, so only the differences across the
        // transaction count.
        const walbatch::Counters before = walbatch::counters();
        db.transaction([&] { // some 80 pages of table and index
            for (int i = 0; i < 40; ++i)
                db.execute(QStringLiteral("INSERT INTO filler VALUES ($1, $2)"),
                           {qint64(i * 7919 % 1000), QByteArray(chunk + QByteArray::number(i))});
        });
        const walbatch::Counters after = walbatch::counters();
        // At least 80 page writes must have been gathered, and they may reach the system in no
        // more than 3 calls.
        QVERIFY(after.gatheredWrites - before.gatheredWrites >= 80);
        QVERIFY2(after.systemWrites - before.systemWrites <= 3,
                 qPrintable(QString::number(after.systemWrites - before.systemWrites)));
        // This connection does not go through the bridge, so pages still held back after the
        // commit would be missing from its count.
        sqlite3* other = nullptr;
        QCOMPARE(sqlite3_open(m_t->path(QStringLiteral("kovira.db")).toUtf8().constData(), &other), SQLITE_OK);
        sqlite3_stmt* count = nullptr;
        sqlite3_prepare_v2(other, "SELECT COUNT(*) FROM filler", -1, &count, nullptr);
        QCOMPARE(sqlite3_step(count), SQLITE_ROW);
        QCOMPARE(sqlite3_column_int(count, 0), 40);
        sqlite3_finalize(count);
        sqlite3_close(other);

        // A positive cache_size counts pages. One 50 KiB body takes more than half of these 20
        // pages, so the transaction outgrows the cache within a few rows.
        db.execute(QStringLiteral("PRAGMA cache_size = 20"));
        const QByteArray big(50 * 1024, 'b');
        QVERIFY_THROWS_EXCEPTION(Error, db.transaction([&] {
            for (int i = 0; i < 100; ++i) // 5 MB: most of it spilled before the end
                db.execute(QStringLiteral("INSERT INTO filler VALUES ($1, $2)"), {qint64(1000 + i), big});
            // The sum has to read back the bodies that were already spilled, before any commit:
            // 100 times 51,200 is 5,120,000 bytes.
            QCOMPARE(db.selectOne(QStringLiteral("SELECT SUM(LENGTH(body)) AS n FROM filler WHERE k >= 1000"))
                         ->integer(u"n"),
                     100LL * big.size());
            throw Error(QStringLiteral("changed my mind"));
        }));
        QCOMPARE(m_t->scalar(QStringLiteral("SELECT COUNT(*) FROM filler")).toLongLong(), 40);
        // The count alone would miss damage left by the rolled back pages. The integrity check
        // also compares the index with its table.
        QCOMPARE(m_t->scalar(QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
    }

    // Reads run on connections of their own: a write goes through while one is open, and a
    // cancelled read stops where it is.
    void readersStandAsideAndStopWhenCancelled()
    {
        const Database db = m_t->db();
        db.execute(QStringLiteral("CREATE TABLE numbers (n INTEGER)"));
        db.execute(QStringLiteral("WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < 200000) "
                                  "INSERT INTO numbers SELECT n FROM c"));
        std::atomic<bool> cancel{false};
        int seen = 0;
        bool wrote = false;
        try {
            db.readEach(
                QStringLiteral("SELECT n FROM numbers ORDER BY n"), {},
                [&](const SqlCursor&) {
                    if (++seen == 1) {
                        // The reader is mid-query: the writer is not kept waiting.
                        db.execute(QStringLiteral("INSERT INTO numbers VALUES (0)"));
                        wrote = true;
                    }
                    // The read may deliver a few more rows before it notices the flag, so the
                    // check below asks only that it stopped before the end, not that it stopped at
                    // row 10.
                    if (seen == 10)
                        cancel = true;
                },
                &cancel);
            QFAIL("expected the read to stop");
        } catch (const QueryCancelled&) {
        }
        QVERIFY(wrote);
        QVERIFY2(seen < 200000, qPrintable(QString::number(seen)));
        // The reader went back to the pool in good order and sees the committed write.
        QCOMPARE(db.read(QStringLiteral("SELECT COUNT(*) AS n FROM numbers")).first().integer(u"n"), 200001);
    }

    void migrationRefusals_data()
    {
        QTest::addColumn<QByteArray>("tamper");
        QTest::addColumn<QString>("expected");
        // Each statement breaks one thing only, so that the refusal can be matched to its cause.
        // The unknown version, for example, is recorded with success 1 so that it is not refused
        // as a failed one.
        QTest::newRow("recorded as failed")
            << QByteArray("UPDATE _kovira_migrations SET success = 0") << "recorded as failed";
        QTest::newRow("text changed") << QByteArray("UPDATE _kovira_migrations SET checksum = x'00'")
                                      << "has been modified";
        QTest::newRow("unknown version")
            << QByteArray("INSERT INTO _kovira_migrations (version, description, success, checksum, execution_time) "
                          "VALUES (999, 'later', 1, x'00', 0)")
            << "unknown to this program";
    }
    void migrationRefusals()
    {
        QFETCH(QByteArray, tamper);
        QFETCH(QString, expected);
        m_t->db(); // creates and migrates the file
        // The file is closed first, so that the outside change does not meet an open connection.
        m_t->host().sqlBridge().close(QStringLiteral("sqlite:kovira.db"));
        rawExec(m_t->path(QStringLiteral("kovira.db")), tamper.constData());

        // A second host on the same folder has nothing loaded yet, so its load has to open the
        // file and check the recorded migrations again.
        Host again{AppPaths(m_t->dir())};
        try {
            again.sqlBridge().load(QStringLiteral("sqlite:kovira.db"));
            QFAIL("expected the migration check to refuse the file");
        } catch (const Error& e) {
            QVERIFY2(e.message().contains(expected), qPrintable(e.message()));
        }
        // A refused file must not stay behind as a loaded connection that later queries could use.
        QVERIFY(!again.sqlBridge().isLoaded(QStringLiteral("sqlite:kovira.db")));
    }

    void failedMigrationLeavesNothingAndIsRetried()
    {
        SqlBridge bridge{AppPaths(m_t->dir())};
        // The first statement succeeds and the second fails because table a already exists, so the
        // migration breaks off with half its work done.
        bridge.addMigrations(
            QStringLiteral("sqlite:m.db"),
            {Migration{1, QStringLiteral("first"), QStringLiteral("CREATE TABLE a (x); CREATE TABLE a (y);")}});
        QVERIFY_THROWS_EXCEPTION(Error, bridge.load(QStringLiteral("sqlite:m.db")));
        QVERIFY(!bridge.isLoaded(QStringLiteral("sqlite:m.db")));

        // The same version now comes with other text. It can load only if the failed attempt left
        // nothing: a leftover table a would make CREATE TABLE fail, and a leftover record would be
        // refused as failed or modified.
        bridge.addMigrations(QStringLiteral("sqlite:m.db"),
                             {Migration{1, QStringLiteral("first"), QStringLiteral("CREATE TABLE a (x);")}});
        bridge.load(QStringLiteral("sqlite:m.db"));
        const SqlRows rows = bridge.select(QStringLiteral("sqlite:m.db"),
                                           QStringLiteral("SELECT version, success FROM _kovira_migrations"));
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.first().integer(u"success"), 1);
    }

    void dataFolderThatCannotBeMadeFailsClearly()
    {
        // A plain file takes the name of the parent folder, so "blocked/data" cannot be created
        // beneath it.
        QFile blocker(m_t->path(QStringLiteral("blocked")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        // The host is made outside the try block: constructing it must succeed, and the error is
        // expected only from load.
        Host host{AppPaths(m_t->path(QStringLiteral("blocked/data")))};
        try {
            host.sqlBridge().load(QStringLiteral("sqlite:kovira.db"));
            QFAIL("expected an error");
        } catch (const Error& e) {
            QVERIFY(!e.message().isEmpty());
        }
    }

private:
    // Created by init and destroyed by cleanup, so no host outlives the test it was made for.
    std::unique_ptr<TempHost> m_t;
};

// Runs with a QCoreApplication, so the tests need no display.
QTEST_GUILESS_MAIN(TestSqlBridge)
#include "tst_sql_bridge.moc"
