// Benchmarks, printed as figures and ratios measured in one run:
//  1. cold start of kovira-pos to its first painted page with a fresh data folder;
//  2. select/execute round trips through the SQL bridge against the same statements on raw
//     sqlite3 calls (target: bridge <= 1.3x raw).
// Usage: kovira-bench [path/to/kovira-pos]
#include "app/catalog/csv.h"
#include "app/services/app_services.h"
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

// Keep this even: each run loops kRoundTrips / 2 times, 5000 here, with one insert and one lookup
// per pass. An odd value would lose a statement to the integer division while the printed count
// still included it.
constexpr int kRoundTrips = 10000; // half inserts, half lookups by id

// Takes the vector by value, so sorting leaves the caller's order alone. An even count gives the
// upper of the two middle values: for six timings it returns index 3, the fourth smallest. The
// vector must not be empty.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Times the program from outside, from launch to exit, and also collects the figure it prints
// about itself. The two lists can differ in length, since a run that prints no figure still adds
// its wall time.
void coldStart(const QString& exe)
{
    std::vector<double> wall;
    std::vector<double> painted;
    for (int run = 0; run < 5; ++run) {
        // A new folder for each run makes every launch a first start. It is declared before the
        // process, so it is removed only after the process object is gone.
        QTemporaryDir dir;
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Qt's offscreen platform plugin lets the program paint without a display, so the
        // benchmark also runs on a machine with no desktop session.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        p.setProcessEnvironment(env);
        QElapsedTimer t;
        t.start();
        p.start(exe, {QStringLiteral("--data-dir"), dir.path(), QStringLiteral("--startup-probe")});
        // False after 30 seconds without an exit, and also when the program could not be started
        // at all. Either way the whole measurement is given up, with no median from the runs
        // already made.
        if (!p.waitForFinished(30000)) {
            std::printf("cold start: kovira-pos did not finish\n");
            return;
        }
        // The clock is read before the output is parsed, so only the child's lifetime is counted.
        wall.push_back(double(t.nsecsElapsed()) / 1e6);
        const QByteArray out = p.readAllStandardOutput();
        // The 15 used below is the length of this marker with its trailing space. Output holding
        // "first-paint-ms 412" followed by a newline yields 412; a changed marker needs a changed
        // offset.
        const qsizetype at = out.indexOf("first-paint-ms ");
        if (at >= 0)
            painted.push_back(out.mid(at + 15).trimmed().split('\n').first().toDouble());
    }
    // The in-process figure prints as -1 when no run reported one. The wall list needs no such
    // check, because reaching this point means all five runs finished.
    std::printf("cold start to first painted page (fresh data folder, 5 runs): median %.0f ms in-process, "
                "%.0f ms whole process\n",
                painted.empty() ? -1.0 : median(painted), median(wall));
}

// Returns the milliseconds for 5000 insert and lookup pairs through the bridge. Every call adds
// its rows to the same table, so names repeat from round to round while ids do not.
double bridgeRun(Database& db)
{
    QElapsedTimer t;
    t.start();
    qint64 last = 0;
    for (int i = 0; i < kRoundTrips / 2; ++i) {
        last = db.execute(QStringLiteral("INSERT INTO categories (name, sort_order) VALUES ($1, $2)"),
                          {QStringLiteral("Category %1").arg(i), i})
                   .lastInsertId;
        // Looking up the id just inserted finds exactly one row however often the same category
        // name has been stored before.
        const SqlRows rows =
            db.select(QStringLiteral("SELECT id, name, sort_order, color FROM categories WHERE id = $1"), {last});
        // A wrong row count stops the program, since the time of statements that did not do their
        // work would make the ratio meaningless.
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
        // SQLITE_TRANSIENT makes SQLite take its own copy of the text during the call, so the byte
        // array need not outlive the statement.
        sqlite3_bind_text(ins, 1, name.constData(), int(name.size()), SQLITE_TRANSIENT);
        sqlite3_bind_double(ins, 2, i);
        if (sqlite3_step(ins) != SQLITE_DONE)
            std::abort();
        sqlite3_finalize(ins);
        // Must be read before the next insert on this connection, which would replace it.
        const sqlite3_int64 last = sqlite3_last_insert_rowid(db);

        sqlite3_stmt* sel = nullptr;
        sqlite3_prepare_v2(db, "SELECT id, name, sort_order, color FROM categories WHERE id = $1", -1, &sel, nullptr);
        // The id is bound as a floating-point number. SQLite compares integers and reals by value,
        // so 42.0 still finds row 42.
        sqlite3_bind_double(sel, 1, double(last));
        int rows = 0;
        while (sqlite3_step(sel) == SQLITE_ROW) {
            ++rows;
            // The columns are fetched so that the loop pays for reading values and not only for
            // stepping. For the colour only the type is asked.
            volatile sqlite3_int64 id = sqlite3_column_int64(sel, 0);
            volatile const unsigned char* n = sqlite3_column_text(sel, 1);
            volatile sqlite3_int64 order = sqlite3_column_int64(sel, 2);
            volatile int colorType = sqlite3_column_type(sel, 3);
            (void)id, (void)n, (void)order, (void)colorType;
        }
        // Each pass must finalize both of its statements: a leftover one would keep its memory and
        // make the later sqlite3_close refuse to close the connection.
        sqlite3_finalize(sel);
        if (rows != 1)
            std::abort();
    }
    return double(t.nsecsElapsed()) / 1e6;
}

// The floor: both statements prepared once and reused, as a hand-tuned program would.
double rawPreparedRun(sqlite3* db)
{
    // Preparing and finalizing fall inside the timed span, but their cost is spread over 5000
    // pairs instead of being paid for each one.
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
        // A statement that has been stepped must be reset before new values are bound, or the bind
        // calls in the next pass fail with SQLITE_MISUSE. Resetting keeps the compiled statement,
        // which is the saving measured here.
        sqlite3_reset(ins);
        sqlite3_bind_double(sel, 1, double(sqlite3_last_insert_rowid(db)));
        int rows = 0;
        while (sqlite3_step(sel) == SQLITE_ROW) {
            ++rows;
            volatile sqlite3_int64 id = sqlite3_column_int64(sel, 0);
            volatile const unsigned char* n = sqlite3_column_text(sel, 1);
            (void)id, (void)n;
        }
        // The lookup needs the same reset before the next id can be bound to it.
        sqlite3_reset(sel);
        if (rows != 1)
            std::abort();
    }
    sqlite3_finalize(ins);
    sqlite3_finalize(sel);
    return double(t.nsecsElapsed()) / 1e6;
}

// Runs the three variants one after another in each of five rounds and forms the ratios inside the
// round, so a slow spell of the machine tends to weigh on both sides. The reported ratio is the
// median of those five, not the quotient of the two median times.
void bridgeVersusRaw()
{
    // The folders are declared before the hosts that use them. Destruction runs in reverse, so the
    // files are removed after the services have let go of them.
    QTemporaryDir bridgeDir;
    QTemporaryDir rawDir;
    Host bridgeHost{AppPaths(bridgeDir.path())};
    AppServices app(bridgeHost);
    Database db = app.connection().get();

    // The raw side gets the identical schema and tuning, then is used through the C API alone.
    {
        Host rawHost{AppPaths(rawDir.path())};
        AppServices rawApp(rawHost);
        // The returned connection is not kept. What matters is the kovira.db left in the folder
        // with its tables in place, which the C API opens after this block has ended.
        rawApp.connection().get();
        rawHost.sqlBridge().close(QStringLiteral("sqlite:kovira.db"));
    }
    sqlite3* raw = nullptr;
    sqlite3_open(QFile::encodeName(rawDir.filePath(QStringLiteral("kovira.db"))).constData(), &raw);
    // Apart from the WAL mode, which is stored in the file, these settings belong to a connection
    // and have to be given again on each open. A negative cache_size counts KiB, so -64000 allows
    // about 62 MiB.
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
        // A bridge time of 120 ms against 100 ms raw gives 1.20, within the target of 1.30.
        ratios.push_back(b / r);
        floorRatios.push_back(b / f);
    }
    sqlite3_close(raw);
    // The smallest and largest ratios show how much the rounds disagree, which tells whether the
    // median can be relied on.
    std::printf("%d select/execute round trips: bridge median %.1f ms, raw sqlite3 median %.1f ms; "
                "ratio bridge/raw median %.2f (min %.2f, max %.2f; target <= 1.30)\n",
                kRoundTrips, median(bridgeMs), median(rawMs), median(ratios),
                *std::min_element(ratios.begin(), ratios.end()), *std::max_element(ratios.begin(), ratios.end()));
    std::printf("  against raw sqlite3 with both statements prepared once and reused: ratio median %.2f\n",
                median(floorRatios));
}

// productName picks from this list with i % 20, so the list length and that number must change
// together. "Coca Cola" is the one entry containing "ola", the text catalogueSearch looks for.
const char* const kWords[] = {"Coca Cola", "Fanta Orange", "Sprite",      "Milk",       "Bread",  "Sugar",     "Rice",
                              "Soap",      "Maize Flour",  "Cooking Oil", "Tea Leaves", "Coffee", "Salt",      "Eggs",
                              "Butter",    "Juice",        "Water",       "Biscuits",   "Tissue", "Toothpaste"};

// Gives the same name for the same number on every run, and the trailing number keeps names
// distinct. For 21 the word is entry 1 and 21 * 37 is 777, giving "Fanta Orange 777g #21".
QString productName(int i)
{
    return QStringLiteral("%1 %2g #%3").arg(QString::fromLatin1(kWords[i % 20])).arg((i * 37) % 1000).arg(i);
}

// Opens a database with the same settings bridgeVersusRaw uses for its raw side. The caller owns
// the connection and has to close it.
sqlite3* openRaw(const QString& path)
{
    sqlite3* raw = nullptr;
    sqlite3_open(QFile::encodeName(path).constData(), &raw);
    sqlite3_exec(raw,
                 "PRAGMA foreign_keys = ON; PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL; "
                 "PRAGMA temp_store = MEMORY; PRAGMA cache_size = -64000;",
                 nullptr, nullptr, nullptr);
    return raw;
}

// Same SQL as the facade's product listing with a search.
const char* kSearchSql = "SELECT p.*, COALESCE(i.quantity_on_hand, 0) AS quantity_on_hand, c.name AS category_name, "
                         "c.icon AS category_icon, c.color AS category_color, c.id AS category_row_id "
                         "FROM products p LEFT JOIN inventory i ON i.product_id = p.id "
                         "LEFT JOIN categories c ON c.id = p.category_id WHERE p.is_active = 1 "
                         "AND (p.name LIKE $1 OR p.sku LIKE $1 OR p.barcode LIKE $1) ORDER BY p.name";

// Runs the listing query once and counts its rows, with preparing and finalizing included in the
// time. The pattern must already carry its % signs, and rowsOut must point to an int.
double rawSearch(sqlite3* db, const char* pattern, int* rowsOut)
{
    QElapsedTimer t;
    t.start();
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, kSearchSql, -1, &stmt, nullptr);
    // One bind serves all three uses of $1. SQLITE_STATIC means the text is not copied, so the
    // pattern has to stay valid until the statement is finalized.
    sqlite3_bind_text(stmt, 1, pattern, -1, SQLITE_STATIC);
    int rows = 0;
    // The count comes from the prepared statement because p.* takes its width from the products
    // table.
    const int columns = sqlite3_column_count(stmt);
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        ++rows;
        for (int c = 0; c < columns; ++c) {
            // Reading every column as text makes SQLite convert the numbers too, so the raw side
            // also pays for producing values.
            volatile const unsigned char* v = sqlite3_column_text(stmt, c);
            (void)v;
        }
    }
    sqlite3_finalize(stmt);
    *rowsOut = rows;
    return double(t.nsecsElapsed()) / 1e6;
}

// Fills a catalogue through one set of services, then searches it through a second set and through
// the C API, both on the same file.
void catalogueSearch()
{
    constexpr int kProducts = 100000;
    QTemporaryDir dir;
    Host host{AppPaths(dir.path())};
    AppServices app(host);
    Database db = app.connection().get();
    // One transaction covers all 200,000 inserts. Without it each insert would commit on its own,
    // and the untimed filling would take far longer.
    db.transaction([&] {
        for (int i = 0; i < kProducts; ++i) {
            // Number 42 becomes SKU-000042 with barcode 600000000042 and price 52. The zero
            // padding gives every code the same length.
            const qint64 id = db.execute(QStringLiteral("INSERT INTO products (sku, name, barcode, selling_price, "
                                                        "cost_price, category_id) VALUES ($1, $2, $3, $4, $5, 1)"),
                                         {QStringLiteral("SKU-%1").arg(i, 6, 10, QLatin1Char('0')), productName(i),
                                          QStringLiteral("600%1").arg(i, 9, 10, QLatin1Char('0')), 10 + i % 90, 5})
                                  .lastInsertId;
            db.execute(QStringLiteral("INSERT INTO inventory (product_id, quantity_on_hand) VALUES ($1, $2)"),
                       {id, i % 40});
        }
    });
    // The loading connection is closed before the second host opens the file, so the timed
    // searches do not run on the connection that did the inserts.
    host.sqlBridge().close(QStringLiteral("sqlite:kovira.db"));
    Host host2{AppPaths(dir.path())};
    AppServices app2(host2);
    sqlite3* raw = openRaw(dir.filePath(QStringLiteral("kovira.db")));

    std::vector<double> ratios, facadeMs, rawMs;
    int rows = 0;
    qsizetype facadeRows = 0;
    for (int round = 0; round < 7; ++round) {
        QElapsedTimer t;
        t.start();
        // The facade is given the bare text while the raw query gets the wildcards spelled out.
        // The returned list is destroyed within this statement, so its release is part of the
        // facade's time.
        facadeRows = app2.db().getProducts(ProductFilter{std::nullopt, QStringLiteral("ola")}).size();
        const double f = double(t.nsecsElapsed()) / 1e6;
        const double r = rawSearch(raw, "%ola%", &rows);
        // Both sides have run once by now, which leaves their caches filled. Dropping this round
        // leaves six ratios for the median.
        if (round == 0)
            continue; // warm-up
        facadeMs.push_back(f);
        rawMs.push_back(r);
        ratios.push_back(f / r);
    }
    sqlite3_close(raw);
    // Both row counts are printed so a reader can see that the two sides found the same number.
    // One inserted name in twenty matches, so 5000 are expected from the 100,000.
    std::printf("getProducts search \"ola\" over %d products (%lld rows found, raw %d): facade median %.1f ms, raw "
                "sqlite3 median %.1f ms; ratio median %.2f (target <= 1.50)\n",
                kProducts, static_cast<long long>(facadeRows), rows, median(facadeMs), median(rawMs), median(ratios));
}

// The import's statements per row on raw sqlite3: insert, read back, stock row, one transaction.
double rawImport(sqlite3* db, int rows)
{
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < rows; ++i) {
        // Each row gets its own transaction, so the cost of a commit is paid per product.
        // IMMEDIATE takes the write lock at the start instead of at the first insert.
        sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        sqlite3_stmt* ins = nullptr;
        sqlite3_prepare_v2(db,
                           "INSERT INTO products (sku, name, description, category_id, barcode, cost_price, "
                           "selling_price, unit, is_favorite, track_inventory) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, "
                           "$9, $10)",
                           -1, &ins, nullptr);
        const QByteArray sku = QStringLiteral("RAW-%1").arg(i).toUtf8();
        const QByteArray name = productName(i).toUtf8();
        sqlite3_bind_text(ins, 1, sku.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(ins, 2, name.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(ins, 3, "", -1, SQLITE_STATIC);
        sqlite3_bind_double(ins, 4, 1);
        sqlite3_bind_text(ins, 5, "", -1, SQLITE_STATIC);
        sqlite3_bind_double(ins, 6, 5);
        sqlite3_bind_double(ins, 7, 10);
        sqlite3_bind_text(ins, 8, "pcs", -1, SQLITE_STATIC);
        sqlite3_bind_double(ins, 9, 0);
        sqlite3_bind_double(ins, 10, 1);
        sqlite3_step(ins);
        sqlite3_finalize(ins);
        sqlite3_stmt* sel = nullptr;
        sqlite3_prepare_v2(
            db,
            "SELECT p.*, COALESCE(i.quantity_on_hand, 0) AS quantity_on_hand, c.name AS category_name, "
            "c.icon AS category_icon, c.color AS category_color, c.id AS category_row_id FROM products p "
            "LEFT JOIN inventory i ON i.product_id = p.id LEFT JOIN categories c ON c.id = p.category_id "
            "WHERE p.sku = $1",
            -1, &sel, nullptr);
        sqlite3_bind_text(sel, 1, sku.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_step(sel);
        // Column 0 is the first column of p.*, so this relies on id being the first column of the
        // products table. The value has to be read before the statement is finalized.
        const sqlite3_int64 id = sqlite3_column_int64(sel, 0);
        sqlite3_finalize(sel);
        sqlite3_stmt* inv = nullptr;
        // OR IGNORE leaves a stock row that already exists for the product as it is, instead of
        // failing on the duplicate.
        sqlite3_prepare_v2(db, "INSERT OR IGNORE INTO inventory (product_id, quantity_on_hand) VALUES ($1, $2)", -1,
                           &inv, nullptr);
        sqlite3_bind_double(inv, 1, double(id));
        sqlite3_bind_double(inv, 2, 3);
        sqlite3_step(inv);
        sqlite3_finalize(inv);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    }
    return double(t.nsecsElapsed()) / 1e6;
}

// Compares rates rather than times, because the two sides handle different numbers of rows:
// 300,000 through the import and 10,000 one by one on raw SQLite.
void csvImport()
{
    // A wholesaler's list: 300,000 rows, a third of them without a SKU (generated on import).
    constexpr int kRows = 300000;
    QByteArray file =
        "name,sku,barcode,category,selling_price,cost_price,unit,opening_stock,track_inventory,is_favorite";
    // Row 1 reads "Fanta Orange 37g #1","IMP-1","","General",10.50,5,"pcs",3,1,0, ten fields in
    // the order of the header. Rows 0, 3, 6 and so on have an empty SKU. The names contain no
    // quotes, so nothing needs escaping.
    for (int i = 0; i < kRows; ++i)
        file += "\n\"" + productName(i).toUtf8() + "\",\"" +
                (i % 3 == 0 ? QByteArray() : "IMP-" + QByteArray::number(i)) +
                "\",\"\",\"General\",10.50,5,\"pcs\",3,1,0";

    QTemporaryDir dir;
    Host host{AppPaths(dir.path())};
    AppServices app(host);
    // Opening the connection here keeps the creation of the database out of the import time.
    app.connection().get();
    QElapsedTimer t;
    t.start();
    const QList<csv::ImportRow> rows = csv::parse(csv::decode(file));
    const double parseMs = double(t.nsecsElapsed()) / 1e6;
    t.restart();
    // The categories are read as an argument of this call, so that query counts towards the import
    // time.
    const csv::ImportResult result = csv::importRows(app.catalogStore(), rows, app.db().getCategories());
    const double importMs = double(t.nsecsElapsed()) / 1e6;

    // The old way, one transaction per product with its read-back, on raw sqlite3 (10,000 rows).
    constexpr int kRawRows = 10000;
    QTemporaryDir rawDir;
    {
        Host rawHost{AppPaths(rawDir.path())};
        AppServices rawApp(rawHost);
        rawApp.connection().get();
        rawHost.sqlBridge().close(QStringLiteral("sqlite:kovira.db"));
    }
    sqlite3* raw = openRaw(rawDir.filePath(QStringLiteral("kovira.db")));
    const double rawMs = rawImport(raw, kRawRows);
    sqlite3_close(raw);
    // Rows divided by seconds: an import taking 10,000 ms would be 30,000 rows per second.
    const double rate = kRows / (importMs / 1000.0);
    const double rawRate = kRawRows / (rawMs / 1000.0);
    std::printf("CSV import of %d rows: parsed in %.0f ms (%.0f rows/s); %d imported in batches of %d in %.0f ms = "
                "%.0f rows/s (target >= 20,000); one transaction per row on raw sqlite3: %.0f rows/s; ratio %.1fx\n",
                kRows, parseMs, kRows / (parseMs / 1000.0), result.imported, csv::kBatchRows, importMs, rate, rawRate,
                rate / rawRate);
}

// The statements of a 10-line cash sale, as completeSale issues them, on raw sqlite3 in one
// transaction: count, insert, read back, 10 items, 1 payment (method lookup), 10 stock updates,
// shift totals, balance read, 2 drawer events.
void rawSale(sqlite3* db, int n, const QList<qint64>& products)
{
    // Prepares, binds, steps to the end and finalizes one statement, so nothing stays open between
    // the steps of a sale. With readRows the columns are fetched as well, which the queries ask
    // for and the writes do not need.
    auto exec = [db](const char* sql, const std::function<void(sqlite3_stmt*)>& bind, bool readRows = false) {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
        bind(st);
        while (sqlite3_step(st) == SQLITE_ROW) {
            if (readRows)
                for (int c = 0; c < sqlite3_column_count(st); ++c) {
                    volatile const unsigned char* v = sqlite3_column_text(st, c);
                    (void)v;
                }
        }
        sqlite3_finalize(st);
    };
    const QByteArray number = QStringLiteral("RAW-%1").arg(n).toUtf8();
    sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    // The count is read and thrown away, since the sale number comes from n. The query is there
    // for its cost alone.
    exec(
        "SELECT COUNT(*) AS n FROM sales", [](sqlite3_stmt*) {}, true);
    exec("INSERT INTO sales (sale_number, customer_id, shift_id, status, subtotal, discount_amount, tax_amount, "
         "total_amount, amount_paid, change_given, payment_status, served_by) VALUES ($1, $2, $3, 'completed', $4, $5, "
         "$6, $7, $8, $9, 'paid', $10)",
         [&](sqlite3_stmt* st) {
             sqlite3_bind_text(st, 1, number.constData(), -1, SQLITE_TRANSIENT);
             sqlite3_bind_double(st, 2, 1);
             sqlite3_bind_double(st, 3, 1);
             // Parameters 4 to 9 are the six money columns from subtotal to change_given. They
             // share one value, because the work of writing them is measured and not the
             // arithmetic.
             for (int i = 4; i <= 9; ++i)
                 sqlite3_bind_double(st, i, 100);
             sqlite3_bind_double(st, 10, 1);
         });
    exec(
        "SELECT * FROM sales WHERE sale_number = $1",
        [&](sqlite3_stmt* st) { sqlite3_bind_text(st, 1, number.constData(), -1, SQLITE_TRANSIENT); }, true);
    // The read-back in between does not alter the last rowid, but the item inserts below do, so
    // the id is saved here for the items, the payment and the drawer events.
    const sqlite3_int64 saleId = sqlite3_last_insert_rowid(db);
    for (qint64 p : products)
        exec("INSERT INTO sale_items (sale_id, product_id, product_name, quantity, unit_price, cost_price) VALUES ($1, "
             "$2, "
             "$3, $4, $5, $6)",
             [&](sqlite3_stmt* st) {
                 sqlite3_bind_double(st, 1, double(saleId));
                 sqlite3_bind_double(st, 2, double(p));
                 sqlite3_bind_text(st, 3, "Product", -1, SQLITE_STATIC);
                 sqlite3_bind_double(st, 4, 1);
                 sqlite3_bind_double(st, 5, 10);
                 sqlite3_bind_double(st, 6, 5);
             });
    // The lookup is made for its cost; the payment below uses method 1 whatever it returns.
    exec(
        "SELECT id FROM payment_methods WHERE type = $1 ORDER BY id LIMIT 1",
        [](sqlite3_stmt* st) { sqlite3_bind_text(st, 1, "cash", -1, SQLITE_STATIC); }, true);
    exec("INSERT INTO sale_payments (sale_id, payment_method_id, amount, reference_number) VALUES ($1, $2, $3, $4)",
         [&](sqlite3_stmt* st) {
             sqlite3_bind_double(st, 1, double(saleId));
             sqlite3_bind_double(st, 2, 1);
             sqlite3_bind_double(st, 3, 200);
             sqlite3_bind_null(st, 4);
         });
    for (qint64 p : products)
        exec("UPDATE inventory SET quantity_on_hand = MAX(0, quantity_on_hand - $1) WHERE product_id = $2",
             [&](sqlite3_stmt* st) {
                 sqlite3_bind_double(st, 1, 1);
                 sqlite3_bind_double(st, 2, double(p));
             });
    exec("UPDATE shifts SET cash_sales = cash_sales + $1, card_sales = card_sales + $2, mobile_money_sales = "
         "mobile_money_sales + $3, total_sales = total_sales + $4 WHERE id = $5",
         [](sqlite3_stmt* st) {
             sqlite3_bind_double(st, 1, 100);
             sqlite3_bind_double(st, 2, 0);
             sqlite3_bind_double(st, 3, 0);
             sqlite3_bind_double(st, 4, 100);
             sqlite3_bind_double(st, 5, 1);
         });
    // INDEXED BY makes SQLite reject the statement if that index is missing or unusable, rather
    // than quietly choosing another plan.
    exec(
        "SELECT balance_after FROM cash_drawer_events INDEXED BY idx_cash_drawer_date WHERE shift_id = $1 "
        "ORDER BY performed_at DESC, id DESC LIMIT 1",
        [](sqlite3_stmt* st) { sqlite3_bind_double(st, 1, 1); }, true);
    // The first pass records the sale and the second a cash_out, both pointing at the same sale
    // id.
    for (int e = 0; e < 2; ++e)
        exec("INSERT INTO cash_drawer_events (shift_id, event_type, amount, balance_after, reference_id, "
             "reference_type, "
             "notes, performed_by) VALUES ($1, $2, $3, $4, $5, $6, $7, $8)",
             [&](sqlite3_stmt* st) {
                 sqlite3_bind_double(st, 1, 1);
                 sqlite3_bind_text(st, 2, e ? "cash_out" : "sale", -1, SQLITE_STATIC);
                 sqlite3_bind_double(st, 3, 100);
                 sqlite3_bind_double(st, 4, 100);
                 sqlite3_bind_double(st, 5, double(saleId));
                 sqlite3_bind_text(st, 6, "sale", -1, SQLITE_STATIC);
                 sqlite3_bind_text(st, 7, "Sale", -1, SQLITE_STATIC);
                 sqlite3_bind_double(st, 8, 1);
             });
    // One commit covers the 29 statements of a ten-product sale.
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
}

// Prepares two identical databases, then alternates 1000 sales through the service with 1000 on
// raw SQLite for five rounds, giving one ratio per round.
void saleCompletion()
{
    constexpr int kSales = 5000;
    // Sets up a folder with an owner, an open shift and ten products, and hands back the product
    // ids. The user is inserted first because the shift is opened for user 1.
    auto prepare = [](const QString& dir, QList<qint64>* productIds) {
        Host host{AppPaths(dir)};
        AppServices app(host);
        Database db = app.connection().get();
        db.execute(QStringLiteral(
            "INSERT INTO users (username, password_hash, full_name, role) VALUES ('b', 'x', 'B', 'owner')"));
        app.shiftService().openShift(1, 0);
        for (int i = 0; i < 10; ++i) {
            NewProduct p;
            p.name = productName(i);
            p.sku = QStringLiteral("P-%1").arg(i);
            p.selling_price = 10;
            p.cost_price = 5;
            // Every product sells 5000 pieces during the run, so a stock of a million never runs
            // out.
            p.opening_stock = 1000000;
            productIds->append(app.catalogStore().addProduct(p).id);
        }
        host.sqlBridge().close(QStringLiteral("sqlite:kovira.db"));
    };
    QTemporaryDir serviceDir, rawDir;
    QList<qint64> ids, rawIds;
    prepare(serviceDir.path(), &ids);
    prepare(rawDir.path(), &rawIds);

    Host host{AppPaths(serviceDir.path())};
    AppServices app(host);
    const QList<Product> products = app.db().getProducts();
    QList<CartLine> lines;
    // Ten lines of one piece at 10 come to 100, the amount rawSale writes, and the 200 in cash
    // below covers it.
    for (const Product& p : products)
        lines.append(CartLine{p, 1});
    const Settings settings = app.db().getSettings();
    SaleService& sales = app.saleService();
    sqlite3* raw = openRaw(rawDir.filePath(QStringLiteral("kovira.db")));

    std::vector<double> ratios;
    double serviceTotal = 0;
    int done = 0;
    for (int round = 0; round < 5; ++round) {
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < kSales / 5; ++i, ++done)
            sales.completeSale(lines, 1, {PaymentEntry{QStringLiteral("cash"), 200}}, settings, 1, 1);
        const double s = double(t.nsecsElapsed()) / 1e6;
        serviceTotal += s;
        t.restart();
        // Sale numbers start at round * 5000, so round 2 uses RAW-10000 to RAW-10999. The ranges
        // never overlap, and the read-back by number finds a single sale.
        for (int i = 0; i < kSales / 5; ++i)
            rawSale(raw, round * kSales + i, rawIds);
        const double r = double(t.nsecsElapsed()) / 1e6;
        ratios.push_back(s / r);
    }
    // Audit writes still pending are waited for after the timed rounds, before the services and
    // their folder are torn down.
    app.auditService().waitForPendingWrites();
    sqlite3_close(raw);
    std::printf("completeSale, 10-line cash sale with its shift and drawer writes: %d sales in %.0f ms = %.0f sales/s "
                "(target >= 500); against the same statements on raw sqlite3 in one transaction: ratio median %.2f "
                "(target <= 1.50)\n",
                done, serviceTotal, done / (serviceTotal / 1000.0), median(ratios));
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    // KOVIRA_BENCH_ONLY=csv (or start, bridge, search, sale) runs one measurement.
    const QString only = qEnvironmentVariable("KOVIRA_BENCH_ONLY");
    // An unset or empty variable selects every measurement. The comparison is exact, so an unknown
    // name selects none.
    const auto wanted = [&only](const char* name) { return only.isEmpty() || only == QLatin1String(name); };
    // The cold start also needs the program's path as first argument; without one it is skipped,
    // even when it was asked for by name.
    if (args.size() > 1 && wanted("start"))
        coldStart(args.at(1));
    if (wanted("bridge"))
        bridgeVersusRaw();
    if (wanted("search"))
        catalogueSearch();
    if (wanted("csv"))
        csvImport();
    if (wanted("sale"))
        saleCompletion();
    return 0;
}
