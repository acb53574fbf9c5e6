// Benchmarks, printed as figures and ratios measured in one run:
//  1. cold start of kovira-pos to its first painted page with a fresh data folder;
//  2. select/execute round trips through the SQL bridge against the same statements on raw
//     sqlite3 calls (target: bridge <= 1.3x raw).
// Usage: kovira-bench [path/to/kovira-pos]
#include "app/data/app_services.h"
#include "host/host.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace kovira;

namespace {

constexpr int kRoundTrips = 10000; // half inserts, half lookups by id

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void coldStart(const QString& exe)
{
    std::vector<double> wall;
    std::vector<double> painted;
    for (int run = 0; run < 5; ++run) {
        QTemporaryDir dir;
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        p.setProcessEnvironment(env);
        QElapsedTimer t;
        t.start();
        p.start(exe, {QStringLiteral("--data-dir"), dir.path(), QStringLiteral("--startup-probe")});
        if (!p.waitForFinished(30000)) {
            std::printf("cold start: kovira-pos did not finish\n");
            return;
        }
        wall.push_back(double(t.nsecsElapsed()) / 1e6);
        const QByteArray out = p.readAllStandardOutput();
        const qsizetype at = out.indexOf("first-paint-ms ");
        if (at >= 0)
            painted.push_back(out.mid(at + 15).trimmed().split('\n').first().toDouble());
    }
    std::printf("cold start to first painted page (fresh data folder, 5 runs): median %.0f ms in-process, "
                "%.0f ms whole process\n",
                painted.empty() ? -1.0 : median(painted), median(wall));
}

double bridgeRun(Database& db)
{
    QElapsedTimer t;
    t.start();
    qint64 last = 0;
    for (int i = 0; i < kRoundTrips / 2; ++i) {
        last = db.execute(QStringLiteral("INSERT INTO categories (name, sort_order) VALUES ($1, $2)"),
                          {QStringLiteral("Category %1").arg(i), i})
                   .lastInsertId;
        const SqlRows rows =
            db.select(QStringLiteral("SELECT id, name, sort_order, color FROM categories WHERE id = $1"), {last});
        if (rows.size() != 1)
            std::abort();
    }
    return double(t.nsecsElapsed()) / 1e6;
}

// The same statements the way a plain sqlite3 program writes them: prepare, bind, step,
// read the columns, finalize.
double rawRun(sqlite3* db)
{
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < kRoundTrips / 2; ++i) {
        sqlite3_stmt* ins = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO categories (name, sort_order) VALUES ($1, $2)", -1, &ins, nullptr);
        const QByteArray name = QStringLiteral("Category %1").arg(i).toUtf8();
        sqlite3_bind_text(ins, 1, name.constData(), int(name.size()), SQLITE_TRANSIENT);
        sqlite3_bind_double(ins, 2, i);
        if (sqlite3_step(ins) != SQLITE_DONE)
            std::abort();
        sqlite3_finalize(ins);
        const sqlite3_int64 last = sqlite3_last_insert_rowid(db);

        sqlite3_stmt* sel = nullptr;
        sqlite3_prepare_v2(db, "SELECT id, name, sort_order, color FROM categories WHERE id = $1", -1, &sel, nullptr);
        sqlite3_bind_double(sel, 1, double(last));
        int rows = 0;
        while (sqlite3_step(sel) == SQLITE_ROW) {
            ++rows;
            volatile sqlite3_int64 id = sqlite3_column_int64(sel, 0);
            volatile const unsigned char* n = sqlite3_column_text(sel, 1);
            volatile sqlite3_int64 order = sqlite3_column_int64(sel, 2);
            volatile int colorType = sqlite3_column_type(sel, 3);
            (void)id, (void)n, (void)order, (void)colorType;
        }
        sqlite3_finalize(sel);
        if (rows != 1)
            std::abort();
    }
    return double(t.nsecsElapsed()) / 1e6;
}

// The floor: both statements prepared once and reused, as a hand-tuned program would.
double rawPreparedRun(sqlite3* db)
{
    QElapsedTimer t;
    t.start();
    sqlite3_stmt* ins = nullptr;
    sqlite3_stmt* sel = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO categories (name, sort_order) VALUES ($1, $2)", -1, &ins, nullptr);
    sqlite3_prepare_v2(db, "SELECT id, name, sort_order, color FROM categories WHERE id = $1", -1, &sel, nullptr);
    for (int i = 0; i < kRoundTrips / 2; ++i) {
        const QByteArray name = QStringLiteral("Category %1").arg(i).toUtf8();
        sqlite3_bind_text(ins, 1, name.constData(), int(name.size()), SQLITE_TRANSIENT);
        sqlite3_bind_double(ins, 2, i);
        if (sqlite3_step(ins) != SQLITE_DONE)
            std::abort();
        sqlite3_reset(ins);
        sqlite3_bind_double(sel, 1, double(sqlite3_last_insert_rowid(db)));
        int rows = 0;
        while (sqlite3_step(sel) == SQLITE_ROW) {
            ++rows;
            volatile sqlite3_int64 id = sqlite3_column_int64(sel, 0);
            volatile const unsigned char* n = sqlite3_column_text(sel, 1);
            (void)id, (void)n;
        }
        sqlite3_reset(sel);
        if (rows != 1)
            std::abort();
    }
    sqlite3_finalize(ins);
    sqlite3_finalize(sel);
    return double(t.nsecsElapsed()) / 1e6;
}

void bridgeVersusRaw()
{
    QTemporaryDir bridgeDir;
    QTemporaryDir rawDir;
    Host bridgeHost{AppPaths(bridgeDir.path())};
    AppServices app(bridgeHost);
    Database db = app.connection().get();

    // The raw side gets the identical schema and tuning, then is used through the C API alone.
    {
        Host rawHost{AppPaths(rawDir.path())};
        AppServices rawApp(rawHost);
        rawApp.connection().get();
        rawHost.sqlBridge().close(QStringLiteral("sqlite:kovira.db"));
    }
    sqlite3* raw = nullptr;
    sqlite3_open(QFile::encodeName(rawDir.filePath(QStringLiteral("kovira.db"))).constData(), &raw);
    sqlite3_exec(raw,
                 "PRAGMA foreign_keys = ON; PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL; "
                 "PRAGMA temp_store = MEMORY; PRAGMA cache_size = -64000;",
                 nullptr, nullptr, nullptr);

    std::vector<double> ratios;
    std::vector<double> bridgeMs;
    std::vector<double> rawMs;
    std::vector<double> floorRatios;
    for (int round = 0; round < 5; ++round) {
        const double b = bridgeRun(db);
        const double r = rawRun(raw);
        const double f = rawPreparedRun(raw);
        bridgeMs.push_back(b);
        rawMs.push_back(r);
        ratios.push_back(b / r);
        floorRatios.push_back(b / f);
    }
    sqlite3_close(raw);
    std::printf("%d select/execute round trips: bridge median %.1f ms, raw sqlite3 median %.1f ms; "
                "ratio bridge/raw median %.2f (min %.2f, max %.2f; target <= 1.30)\n",
                kRoundTrips, median(bridgeMs), median(rawMs), median(ratios),
                *std::min_element(ratios.begin(), ratios.end()), *std::max_element(ratios.begin(), ratios.end()));
    std::printf("  against raw sqlite3 with both statements prepared once and reused: ratio median %.2f\n",
                median(floorRatios));
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() > 1)
        coldStart(args.at(1));
    bridgeVersusRaw();
    return 0;
}
