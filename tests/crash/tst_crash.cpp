// Pulls the plug on a working till again and again, and fills its disk: after every SIGKILL
// the database must be whole and add up (every sale with its items, payment and audit entry,
// stock, shift totals, the drawer ledger), and a full disk must stop sales cleanly and let
// them go on once space is freed, in the same run and after a restart.
#include "app/services/app_services.h"
#include "host/database_check.h"
#include "host/error.h"

#include <QDir>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <sys/mount.h>

using namespace kovira;

namespace {

// The stock query in inconsistencies() spells this number out as 1000000, so the two must change
// together. A sale takes at most 9 of one product (3 lines of 3), so the stock outlasts 100,000
// sales.
constexpr qint64 kOpeningStock = 1'000'000;

// A shop with a few stocked products, one user and an open shift; answers the user's id.
qint64 seedShop(const QString& dir)
{
    // Both objects go out of scope on return, so this process has let go of the folder before a
    // worker opens it.
    Host host{AppPaths(dir)};
    AppServices app(host);
    const Database db = app.connection().get();
    const qint64 user = db.execute(QStringLiteral("INSERT INTO users (username, password_hash, full_name, role) "
                                                  "VALUES ('till', 'x', 'Till', 'owner')"))
                            .lastInsertId;
    for (int i = 1; i <= 8; ++i) {
        const qint64 id =
            db.execute(QStringLiteral("INSERT INTO products (sku, name, selling_price, cost_price) "
                                      "VALUES ($1, $2, $3, $4)"),
                       {QStringLiteral("SKU-%1").arg(i), QStringLiteral("Item %1").arg(i), 10.5 * i, 5 * i})
                .lastInsertId;
        db.execute(QStringLiteral("INSERT INTO inventory (product_id, quantity_on_hand) VALUES ($1, $2)"),
                   {id, kOpeningStock});
    }
    app.shiftService().openShift(user, 100);
    return user;
}

// Everything that must hold whatever moment the till died at; empty when it all holds.
QStringList inconsistencies(const QString& dir)
{
    // A power cut is not damage: the start-up check must let the till in.
    if (const dbcheck::Verdict v = dbcheck::examine(AppPaths(dir)); !v.ok())
        return {QStringLiteral("start-up check refused the file: ") + v.problem};
    // Opened only after the start-up check, which therefore judges the files as the killed till
    // left them.
    Host host{AppPaths(dir)};
    AppServices app(host);
    const Database db = app.connection().get();
    QStringList found;
    // Each query must name its result n. An aggregate without GROUP BY gives one row even on empty
    // tables, so there is a row to read.
    const auto count = [&](const char* sql) { return db.selectOne(QString::fromLatin1(sql))->integer(u"n"); };
    const QString integrity = db.selectOne(QStringLiteral("PRAGMA integrity_check"))->text(u"integrity_check");
    if (integrity != u"ok")
        found << QStringLiteral("integrity: ") + integrity;
    // Here and below a count of zero skips the branch, so only broken rules are reported.
    if (const qint64 n = count("SELECT COUNT(*) AS n FROM sales s WHERE NOT EXISTS (SELECT 1 FROM sale_items i "
                               "WHERE i.sale_id = s.id) OR NOT EXISTS (SELECT 1 FROM sale_payments p WHERE "
                               "p.sale_id = s.id)"))
        found << QStringLiteral("%1 sales without items or payment").arg(n);
    if (const qint64 n = count("SELECT COUNT(*) AS n FROM sales WHERE id NOT IN (SELECT entity_id FROM activity_logs "
                               "WHERE action = 'sale:completed')"))
        found << QStringLiteral("%1 sales without their audit entry").arg(n);
    // Selling is the one thing the worker does that may move stock; a parked cart has no
    // sale_items row and must leave it alone. After sales of 3 and 2 the stock must be 999995.
    // COALESCE makes the sum 0 for a product never sold, which must still have its full opening
    // stock.
    if (const qint64 n = count("SELECT COUNT(*) AS n FROM inventory v WHERE v.quantity_on_hand != 1000000 - "
                               "(SELECT COALESCE(SUM(quantity), 0) FROM sale_items i WHERE i.product_id = "
                               "v.product_id)"))
        found << QStringLiteral("%1 products whose stock is not opening stock minus sales").arg(n);
    // The worker pays in cash, and what stays in the drawer is the amount paid less the change: 50
    // paid with 18.50 back counts as 31.50. The sums are floating point, so differences up to
    // 0.005 pass.
    if (const qint64 n = count("SELECT COUNT(*) AS n FROM shifts h WHERE ABS(h.total_sales - (SELECT "
                               "COALESCE(SUM(total_amount), 0) FROM sales s WHERE s.shift_id = h.id)) > 0.005 OR "
                               "ABS(h.cash_sales - (SELECT COALESCE(SUM(amount_paid - change_given), 0) FROM sales s "
                               "WHERE s.shift_id = h.id)) > 0.005"))
        found << QStringLiteral("%1 shifts whose totals are not their sales").arg(n);
    // One cart can hold the same product on two lines, hence DISTINCT: lines of 2 and 1 add 3 to
    // the quantity but 1 to times_sold.
    if (const qint64 n = count("SELECT COUNT(*) AS n FROM product_sales_totals t WHERE total_quantity_sold != (SELECT "
                               "COALESCE(SUM(i.quantity), 0) FROM sale_items i JOIN sales s ON s.id = i.sale_id WHERE "
                               "i.product_id = t.product_id AND s.status = 'completed') OR times_sold != (SELECT "
                               "COUNT(DISTINCT i.sale_id) FROM sale_items i JOIN sales s ON s.id = i.sale_id WHERE "
                               "i.product_id = t.product_id AND s.status = 'completed')"))
        found << QStringLiteral("%1 products whose best-seller totals are not their sales").arg(n);
    // One open shift is normal, and none is fine too: the kill may fall between closing one and
    // opening the next.
    if (const qint64 n = count("SELECT COUNT(*) AS n FROM shifts WHERE status = 'open'"); n > 1)
        found << QStringLiteral("%1 shifts open at once").arg(n);
    // Each drawer event moves the balance from the one before it by its amount.
    double balance = 0;
    // Matches no real shift id, so the first event starts a chain instead of being compared with
    // the zero balance.
    qint64 shift = -1;
    for (const SqlRow& e : db.select(QStringLiteral("SELECT shift_id, event_type, amount, balance_after FROM "
                                                    "cash_drawer_events ORDER BY shift_id, id"))) {
        const QString type = e.text(u"event_type");
        const double amount = e.number(u"amount");
        // From a balance of 100, a cash_in of 50 must record 150, and a cash_out of 20 after it
        // 130. Amounts are stored positive, so the type decides the sign. Open and close events
        // are compared with themselves and cannot fail; they set the balance the next event builds
        // on.
        double expected = balance;
        if (e.integer(u"shift_id") != shift || type == u"open" || type == u"close")
            expected = e.number(u"balance_after"); // a new shift starts, a close states the count
        else if (type == u"cash_out")
            expected = balance - amount;
        else
            expected = balance + amount;
        if (qAbs(expected - e.number(u"balance_after")) > 0.005) {
            found << QStringLiteral("drawer ledger of shift %1 breaks at a %2 event")
                         .arg(e.integer(u"shift_id"))
                         .arg(type);
            break;
        }
        shift = e.integer(u"shift_id");
        // The recorded balance is carried on, not the expected one, so rounding differences within
        // the tolerance do not add up over a long shift.
        balance = e.number(u"balance_after");
    }
    return found;
}

// One run of the till worker. QProcess kills its child when destroyed, so a check that fails and
// leaves the test early does not leave a till selling in the folder.
struct Worker
{
    QProcess process;
    // Everything the worker has printed so far. It is never cleared, so waitFor() also finds text
    // that arrived earlier, and a failed check can show the whole story.
    QByteArray output;

    void start(const QString& dir, quint32 seed, qint64 user, bool untilFull = false)
    {
        // The order is the worker's command line: folder, seed, user id, then the optional mode.
        QStringList args{dir, QString::number(seed), QString::number(user)};
        if (untilFull)
            args << QStringLiteral("until-full");
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QStringLiteral(KOVIRA_TILL_WORKER), args);
    }
    // Looks for the text anywhere in the output, not for a whole line. Answers false when the time
    // runs out or the worker exits without printing it.
    bool waitFor(const QByteArray& line, int ms = 20'000)
    {
        QElapsedTimer t;
        t.start();
        while (!output.contains(line) && t.elapsed() < ms) {
            process.waitForReadyRead(100);
            output += process.readAllStandardOutput();
            // A worker that has exited will print no more, so the wait ends early. The second read
            // picks up what it wrote between the last read and its exit.
            if (process.state() == QProcess::NotRunning) {
                output += process.readAllStandardOutput();
                break;
            }
        }
        return output.contains(line);
    }
    // SIGKILL cannot be caught, so no destructor, rollback or close runs in the worker. Waiting
    // for its end matters: only then are its file locks gone and its files no longer changing.
    void kill()
    {
        process.kill(); // SIGKILL
        process.waitForFinished();
    }
};

} // namespace

class TestCrash : public QObject
{
    Q_OBJECT

private slots:
    // All rounds share one database, so each check covers the sales, shifts and recoveries of
    // every round before it.
    void killedAtRandomMomentsLosesNothing()
    {
        QTemporaryDir tmp;
        const QString dir = tmp.filePath(QStringLiteral("data"));
        const qint64 user = seedShop(dir);
        // A fixed seed repeats the same delays and worker seeds on every run, though where a kill
        // lands still depends on the machine's timing.
        QRandomGenerator rng(20261215);
        constexpr int kKills = 60;
        int sales = 0;
        for (int i = 0; i < kKills; ++i) {
            Worker w;
            w.start(dir, rng.generate(), user);
            QVERIFY2(w.waitFor("ready"), w.output.constData());
            QTest::qWait(int(rng.bounded(20, 120)));
            w.output += w.process.readAllStandardOutput();
            // Outside until-full mode the worker exits on its first error, so still running means
            // that no operation failed. Its output is read first, so the failure message carries
            // the reason.
            QVERIFY2(w.process.state() == QProcess::Running, w.output.constData());
            w.kill();
            const QStringList problems = inconsistencies(dir);
            QVERIFY2(problems.isEmpty(),
                     qPrintable(QStringLiteral("after kill %1: ").arg(i + 1) + problems.join(QStringLiteral("; "))));
        }
        {
            Host host{AppPaths(dir)};
            AppServices app(host);
            sales =
                int(app.connection().get().selectOne(QStringLiteral("SELECT COUNT(*) AS n FROM sales"))->integer(u"n"));
        }
        // Guards against an empty success: with hardly any sales, the checks above would have had
        // little to find.
        QVERIFY2(sales > kKills, qPrintable(QStringLiteral("only %1 sales were made").arg(sales)));
    }

    void fullDiskStopsSalesCleanlyAndRecovers()
    {
        QTemporaryDir tmp;
        const QString mountPoint = tmp.filePath(QStringLiteral("small-disk"));
        QVERIFY(QDir().mkpath(mountPoint));
        if (::mount("tmpfs", QFile::encodeName(mountPoint).constData(), "tmpfs", 0, "size=32m,mode=0700") != 0)
            QSKIP("A small disk cannot be mounted here (needs root and mount rights)");
        // Declared after the temporary folder and before the workers, so it is destroyed between
        // them: workers end, the disk is unmounted, then the folder is removed. MNT_DETACH lets
        // the unmount succeed even while a file is still open.
        struct Unmount
        {
            QString at;
            ~Unmount() { ::umount2(QFile::encodeName(at).constData(), MNT_DETACH); }
        } unmount{mountPoint};

        const QString dir = mountPoint + QStringLiteral("/data");
        // Seeded before the ballast is written, while there is still room to create the database.
        const qint64 user = seedShop(dir);
        // Leave about 150 KB free.
        const QString ballast = mountPoint + QStringLiteral("/ballast");
        {
            QFile f(ballast);
            QVERIFY(f.open(QIODevice::WriteOnly));
            const QByteArray block(4096, 'b');
            // QFile buffers its writes, so without the flush a full disk would show up late. The
            // loop ends at the first block that does not reach the disk.
            while (f.write(block) == block.size() && f.flush()) {
            }
            f.close();
            QVERIFY(f.resize(qMax<qint64>(0, f.size() - 150 * 1024)));
        }

        // Sells until the disk is full, is told so plainly, and sells again once space is freed.
        Worker first;
        first.start(dir, 1, user, true);
        QVERIFY2(first.waitFor("full: "), first.output.constData());
        QVERIFY2(first.output.contains("full: The disk is full: free some space, then try again."),
                 first.output.constData());
        // Frees 1 MiB while the worker keeps retrying its sale, so the same process, with its
        // database still open, has to recover.
        QVERIFY(QFile::resize(ballast, QFileInfo(ballast).size() - 1024 * 1024));
        QVERIFY2(first.waitFor("recovered"), first.output.constData());
        // The worker exits by itself after "recovered"; the next one must not start beside it.
        first.process.waitForFinished();

        // Killed while the disk is full; after a restart it sells again once space is freed.
        {
            // Takes back the space just freed, so the second worker starts on a full disk.
            QFile grow(ballast);
            QVERIFY(grow.open(QIODevice::Append));
            const QByteArray block(4096, 'b');
            while (grow.write(block) == block.size() && grow.flush()) {
            }
        }
        Worker second;
        second.start(dir, 2, user, true);
        QVERIFY2(second.waitFor("full: "), second.output.constData());
        second.kill();
        QVERIFY(QFile::remove(ballast));
        // Opens and closes the database on each call, so the test holds no connection while a
        // worker runs.
        const auto salesSoFar = [&] {
            Host host{AppPaths(dir)};
            AppServices app(host);
            return app.connection().get().selectOne(QStringLiteral("SELECT COUNT(*) AS n FROM sales"))->integer(u"n");
        };
        const qint64 before = salesSoFar();
        Worker third;
        // Runs without until-full, so it does the whole mix of work and a single failed write
        // would end it.
        third.start(dir, 3, user);
        QVERIFY2(third.waitFor("ready"), third.output.constData());
        QTest::qWait(300);
        third.output += third.process.readAllStandardOutput();
        QVERIFY2(third.process.state() == QProcess::Running, third.output.constData()); // no write failed
        third.kill();
        // A till that hung would also still be running; only a higher count proves that it sold.
        QVERIFY(salesSoFar() > before);
        const QStringList problems = inconsistencies(dir);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QStringLiteral("; "))));
    }
};

// Provides the QCoreApplication that qWait() and QProcess work with, without needing a display.
QTEST_GUILESS_MAIN(TestCrash)
#include "tst_crash.moc"
