// A wholesaler's database: 1,000,000 products in 50 categories and 1,000,000 sales, grown once
// into a cached folder through the program's own services (the time of a 10-line sale noted as
// it grows), then start-up and the hot reads timed cold (the file dropped from the page cache)
// and warm (medians), each beside the best SQL for the same rows where one exists (ratios from
// one run). Usage: kovira-bench-large <cache folder> [kovira-pos executable]
#include "app/backup/backup_service.h"
#include "app/catalog/catalog_store.h"
#include "app/reports/report_service.h"
#include "app/sales/sale_service.h"
#include "app/services/app_services.h"
#include "app/shifts/shift_service.h"
#include "bench_common.h"
#include "host/clock.h"
#include "host/host.h"
#include "host/sql_bridge.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMutex>
#include <QProcess>
#include <QRandomGenerator>
#include <QtConcurrent/QtConcurrentRun>
#include <QThread>
#include <QTimeZone>

#include <sqlite3.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <vector>

using namespace kovira;
using bench::exec;

namespace {

// Smaller sizes for a quick try: KOVIRA_BENCH_PRODUCTS, KOVIRA_BENCH_SALES.
int sizeFromEnvironment(const char* name, int fallback)
{
    const int n = qEnvironmentVariableIntValue(name);
    return n > 0 ? n : fallback;
}
const int kProducts = sizeFromEnvironment("KOVIRA_BENCH_PRODUCTS", 1'000'000);
const int kSales = sizeFromEnvironment("KOVIRA_BENCH_SALES", 1'000'000);
constexpr int kCategories = 50;

const char* const kWords[] = {"Maize",  "Flour",   "Sugar",   "Rice",    "Milk",   "Bread",  "Soap",   "Tea",
                              "Coffee", "Salt",    "Cooking", "Oil",     "Beans",  "Wheat",  "Juice",  "Soda",
                              "Water",  "Biscuit", "Cereal",  "Butter",  "Cheese", "Yogurt", "Tissue", "Candle",
                              "Match",  "Battery", "Bulb",    "Charger", "Cable",  "Paint",  "Brush",  "Nail",
                              "Hammer", "Rope",    "Bucket",  "Basin",   "Cup",    "Plate",  "Spoon",  "Knife",
                              "Pen",    "Book",    "Ruler",   "Eraser",  "Bag",    "Shoe",   "Sandal", "Shirt"};
const char* const kSizes[] = {"250g", "500g", "1kg", "2kg", "5kg", "500ml", "1L", "2L", "pack of 6", "single"};

QString productName(QRandomGenerator& rng, int i)
{
    const int n = int(std::size(kWords));
    return QStringLiteral("%1 %2 %3 #%4")
        .arg(QLatin1String(kWords[rng.bounded(n)]), QLatin1String(kWords[rng.bounded(n)]),
             QLatin1String(kSizes[rng.bounded(int(std::size(kSizes)))]))
        .arg(i);
}

// The bench's own "now": sales are dated as a shop's would be, 90 seconds apart over years.
class BenchClock : public Clock
{
public:
    QDateTime now() const override
    {
        QMutexLocker lock(&m_mutex);
        return m_now;
    }
    void set(const QDateTime& moment)
    {
        QMutexLocker lock(&m_mutex);
        m_now = moment;
    }

private:
    mutable QMutex m_mutex;
    QDateTime m_now = QDateTime(QDate(2022, 1, 1), QTime(8, 0));
};

// A 10-line sale of random products, as the till makes it.
QList<CartLine> cartOf(CatalogStore& store, QRandomGenerator& rng, int lines)
{
    QList<qint64> ids;
    for (int k = 0; k < lines; ++k)
        ids.append(1 + qint64(rng.bounded(kProducts)));
    QList<CartLine> cart;
    for (const Product& p : store.getProductsByIds(ids))
        cart.append(CartLine{p, 1});
    return cart;
}

// Grows the cached database the way a shop's file grows, through the program's own services:
// the catalogue imported in the import's batches, then sale after sale (two lines each, a
// shift closed every 500), dated 90 s apart from 2022 on, with the statistics the program
// itself keeps. Every 100,000 sales the time of a 10-line sale is written to growth.txt.
void grow(const QString& dir, BenchClock& benchClock)
{
    Host host{AppPaths(dir)};
    AppServices app(host);
    Database db = app.connection().get();
    db.execute(QStringLiteral(
        "INSERT INTO users (username, password_hash, full_name, role) VALUES ('bench', 'x', 'Bench', 'owner')"));
    for (int c = 2; c <= kCategories; ++c)
        db.execute(QStringLiteral("INSERT INTO categories (name, sort_order) VALUES ($1, $2)"),
                   {QStringLiteral("Category %1").arg(c), c});
    QRandomGenerator rng(1'000'003);
    CatalogStore& store = app.catalogStore();
    constexpr int kBatch = 20'000; // the import's batch
    for (int first = 1; first <= kProducts; first += kBatch) {
        QList<CatalogStore::BatchItem> items;
        for (int i = first; i < first + kBatch && i <= kProducts; ++i) {
            NewProduct p;
            p.name = productName(rng, i);
            p.sku = QStringLiteral("SKU-%1").arg(i, 7, 10, QLatin1Char('0'));
            p.barcode = QString::number(6'000'000'000'000LL + i);
            p.category_id = 1 + qint64(rng.bounded(kCategories));
            p.cost_price = 10 + rng.bounded(500);
            p.selling_price = 20 + rng.bounded(900);
            // A small shop's few products are restocked, or its sales would empty them.
            p.opening_stock = rng.bounded(50) + (kProducts < 1000 ? 1'000'000 : 0);
            items.append({p, {}});
        }
        store.addProductBatch(items);
    }
    store.refreshStatistics(); // as the import does after a large batch
    std::printf("catalogue imported\n");
    std::fflush(stdout);

    QFile growth(dir + QStringLiteral("/growth.txt"));
    growth.open(QIODevice::WriteOnly | QIODevice::Text);
    const qint64 user = 1;
    ShiftService& shifts = app.shiftService();
    SaleService& sales = app.saleService();
    const Settings settings = app.db().getSettings();
    // One trading day: 960 sales 90 s apart from 08:00 (UTC), a shift opened and closed. The
    // database dates rows by its own clock, so each day's rows are then stamped with that day.
    constexpr int kSalesPerDay = 960;
    QDate day(2022, 1, 1);
    benchClock.set(QDateTime(day, QTime(8, 0), QTimeZone::utc()));
    qint64 shift = shifts.openShift(user, 0).id;
    const auto lastId = [&](const char* table) {
        return db.read(QStringLiteral("SELECT COALESCE(MAX(id), 0) AS n FROM ") + QLatin1String(table))
            .first()
            .integer(u"n");
    };
    qint64 firstSale = lastId("sales") + 1;
    qint64 firstLog = lastId("activity_logs") + 1;
    const auto tenLineSale = [&] {
        std::vector<double> ms;
        for (int r = 0; r < 21; ++r) {
            const QList<CartLine> cart = cartOf(store, rng, 10);
            QElapsedTimer t;
            t.start();
            sales.completeSale(cart, 1, {{QStringLiteral("cash"), 1'000'000}}, settings, shift, user);
            ms.push_back(double(t.nsecsElapsed()) / 1e6);
        }
        std::sort(ms.begin(), ms.end());
        return ms[ms.size() / 2];
    };
    const auto endDay = [&] {
        shifts.closeShift(shift, 0, user);
        const QString base =
            QDateTime(day, QTime(8, 0), QTimeZone::utc()).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        const QString end = QDateTime(day, QTime(8, 0), QTimeZone::utc())
                                .addSecs(qint64(kSalesPerDay) * 90)
                                .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        db.transaction([&] {
            db.execute(QStringLiteral("UPDATE sales SET created_at = datetime($1, '+' || ((id - $2) * 90) || "
                                      "' seconds'), sale_date = datetime($1, '+' || ((id - $2) * 90) || ' seconds') "
                                      "WHERE id >= $2"),
                       {base, firstSale});
            db.execute(QStringLiteral("UPDATE shifts SET opened_at = $1, closed_at = $2 WHERE id = $3"),
                       {base, end, shift});
            db.execute(QStringLiteral("UPDATE activity_logs SET created_at = $1 WHERE id >= $2"), {base, firstLog});
        });
        firstSale = lastId("sales") + 1;
        firstLog = lastId("activity_logs") + 1;
        day = day.addDays(1);
        benchClock.set(QDateTime(day, QTime(8, 0), QTimeZone::utc()));
        shift = shifts.openShift(user, 0).id;
    };
    for (int i = 1; i <= kSales; ++i) {
        sales.completeSale(cartOf(store, rng, 2), 1, {{QStringLiteral("cash"), 1'000'000}}, settings, shift, user);
        if (i == 1 || i % 100'000 == 0) {
            const QByteArray line =
                QStringLiteral("10-line sale at %1 sales: %2 ms\n").arg(i).arg(tenLineSale(), 0, 'f', 2).toUtf8();
            growth.write(line);
            growth.flush();
            std::printf("%s", line.constData());
            std::fflush(stdout);
        }
        if (i % kSalesPerDay == 0)
            endDay();
    }
    endDay();
}

// Holds the file in the page cache while warm figures are taken: this machine's memory
// reclaim drops an idle file within seconds, which a shop's PC with memory to spare does not.
// Falls back to reading the file once where pages cannot be locked.
class Resident
{
public:
    explicit Resident(const QString& dir)
    {
        const QByteArray path = QFile::encodeName(dir + QStringLiteral("/kovira.db"));
        m_fd = ::open(path.constData(), O_RDONLY);
        struct stat st
        {
        };
        if (m_fd >= 0 && ::fstat(m_fd, &st) == 0 && st.st_size > 0) {
            m_size = size_t(st.st_size);
            m_map = ::mmap(nullptr, m_size, PROT_READ, MAP_SHARED, m_fd, 0);
            if (m_map != MAP_FAILED && ::mlock(m_map, m_size) == 0)
                return;
        }
        QFile file(QFile::decodeName(path));
        if (file.open(QIODevice::ReadOnly))
            while (!file.read(1 << 20).isEmpty()) {
            }
    }
    ~Resident()
    {
        if (m_map != MAP_FAILED && m_map)
            ::munmap(m_map, m_size);
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Resident(const Resident&) = delete;
    Resident& operator=(const Resident&) = delete;

private:
    int m_fd = -1;
    void* m_map = nullptr;
    size_t m_size = 0;
};

// Drops the file from the page cache, so the next reads come from the disk.
void evict(const QString& dir)
{
    for (const char* name : {"/kovira.db", "/kovira.db-wal"}) {
        const QByteArray path = QFile::encodeName(dir + QLatin1String(name));
        const int fd = ::open(path.constData(), O_RDONLY);
        if (fd < 0)
            continue;
        ::fdatasync(fd);
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close(fd);
    }
}

double medianMs(const std::function<void()>& work, int runs = 15)
{
    return bench::medianMs(work, runs);
}

// The same first page as raw SQL, for the ratios.
// The same rows read with plain sqlite3 calls: every statement of `sql`, stepped to the end.
double rawMs(sqlite3* db, const char* sql)
{
    return medianMs([&] {
        const char* next = sql;
        while (next && *next) {
            sqlite3_stmt* s = nullptr;
            sqlite3_prepare_v2(db, next, -1, &s, &next);
            if (!s)
                break;
            while (sqlite3_step(s) == SQLITE_ROW) {
            }
            sqlite3_finalize(s);
        }
    });
}

void report(const char* what, double ms, double target, double raw = -1)
{
    if (raw > 0)
        std::printf("%-44s %8.2f ms (target <= %g ms)  raw SQLite %8.2f ms  ratio %.2f\n", what, ms, target, raw,
                    ms / raw);
    else
        std::printf("%-44s %8.2f ms (target <= %g ms)\n", what, ms, target);
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication qapp(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: kovira-bench-large <cache folder>\n");
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]);
    const QString exe = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    BenchClock benchClock;
    setClock(&benchClock);
    if (!QFileInfo::exists(dir + QStringLiteral("/kovira.db"))) {
        QDir().mkpath(dir);
        QElapsedTimer t;
        t.start();
        std::printf("Growing %d products and %d sales into %s through the program's services (once)…\n", kProducts,
                    kSales, qPrintable(dir));
        std::fflush(stdout);
        grow(dir, benchClock);
        std::printf("grown in %.0f s\n", double(t.elapsed()) / 1000);
    }
    {
        QFile growth(dir + QStringLiteral("/growth.txt"));
        if (growth.open(QIODevice::ReadOnly))
            std::printf("As the file grew:\n%s", growth.readAll().constData());
    }
    std::printf("file: %.2f GB\n", double(QFileInfo(dir + QStringLiteral("/kovira.db")).size()) / 1e9);

    // Start-up to the sign-in page, cold (the file just dropped from the page cache) and warm.
    if (!exe.isEmpty()) {
        const auto start = [&] {
            QProcess p;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
            p.setProcessEnvironment(env);
            QElapsedTimer t;
            t.start();
            p.start(exe, {QStringLiteral("--data-dir"), dir, QStringLiteral("--startup-probe")});
            if (!p.waitForFinished(120000))
                return -1.0;
            return double(t.nsecsElapsed()) / 1e6;
        };
        evict(dir);
        const double cold = start();
        const double warm = start();
        std::printf("%-44s %8.0f ms cold, %8.0f ms warm (target <= 1000 cold)\n", "start-up to sign-in", cold, warm);
    }

    Host host{AppPaths(dir)};
    AppServices app(host);
    app.connection().get();
    CatalogStore& store = app.catalogStore();
    {
        // "Today" is the last full day of the grown history, late in the evening; the sales this
        // benchmark makes carry the real date and so never swell that day from run to run.
        const QString opened =
            app.connection()
                .get()
                .read(QStringLiteral("SELECT opened_at FROM shifts WHERE status = 'closed' ORDER BY id DESC LIMIT 1"))
                .first()
                .text(u"opened_at");
        const QDate day = QDateTime::fromString(opened, QStringLiteral("yyyy-MM-dd HH:mm:ss")).date();
        benchClock.set(QDateTime(day, QTime(23, 59), QTimeZone::utc()).toLocalTime());
    }
    sqlite3* raw = nullptr;
    sqlite3_open_v2(QFile::encodeName(dir + QStringLiteral("/kovira.db")).constData(), &raw, SQLITE_OPEN_READONLY,
                    nullptr);

    // KOVIRA_BENCH_SALES_ONLY=n: only n 10-line sales, each timed (for profiling the sale alone);
    // KOVIRA_BENCH_SALE_GAP_MS=m leaves m ms between them, as a till's pace does (back to back, the
    // background checkpoint never catches up and the writer copies the log itself now and then).
    if (const int n = qEnvironmentVariableIntValue("KOVIRA_BENCH_SALES_ONLY"); n > 0) {
        const int gapMs = qEnvironmentVariableIntValue("KOVIRA_BENCH_SALE_GAP_MS");
        const Resident resident(dir);
        QRandomGenerator rng(7);
        const Settings now = app.db().getSettings();
        const qint64 open = app.shiftService().getOpenShift()->id;
        std::vector<double> ms;
        for (int i = 0; i < n; ++i) {
            const QList<CartLine> cart = cartOf(store, rng, 10);
            if (gapMs > 0)
                QThread::msleep(gapMs);
            QElapsedTimer t;
            t.start();
            app.saleService().completeSale(cart, 1, {{QStringLiteral("cash"), 1'000'000}}, now, open, 1);
            ms.push_back(double(t.nsecsElapsed()) / 1e6);
            if (ms.back() > 8)
                std::printf("  sale %d: %.1f ms (checkpoints so far: %llu in the background, %llu by the writer)\n", i,
                            ms.back(), static_cast<unsigned long long>(SqlBridge::backgroundCheckpoints()),
                            static_cast<unsigned long long>(SqlBridge::inlineCheckpoints()));
        }
        for (int from = 0; n >= 400 && from + 200 <= n; from += 200) {
            std::vector<double> block(ms.begin() + from, ms.begin() + from + 200);
            std::sort(block.begin(), block.end());
            std::printf("  sales %d-%d: median %.2f ms\n", from + 1, from + 200, block[100]);
        }
        double sum = 0;
        for (double v : ms)
            sum += v;
        std::sort(ms.begin(), ms.end());
        std::printf("%d 10-line sales: median %.2f ms, mean %.2f ms, p90 %.2f ms, max %.2f ms\n", n, ms[ms.size() / 2],
                    sum / n, ms[ms.size() * 9 / 10], ms.back());
        return 0;
    }
    // The first call of each, with the file dropped from the page cache before it.
    const auto cold = [&](const char* what, const std::function<void()>& work, double target) {
        evict(dir);
        QElapsedTimer t;
        t.start();
        work();
        std::printf("%-44s %8.2f ms cold (target <= %g ms warm)\n", what, double(t.nsecsElapsed()) / 1e6, target);
    };
    std::printf("Cold, at %d products and %d sales:\n", kProducts, kSales);
    cold(
        "Dashboard figures", [&] { app.reports().getDashboardStats(1); }, 50);
    cold(
        "Dashboard stock alerts", [&] { app.reports().getStockAlerts(100); }, 50);
    cold(
        "Low Stock report, first page", [&] { app.reports().getLowStockReport(std::nullopt, 0, 200); }, 50);
    cold(
        "getSales(5)", [&] { app.saleService().getSales(5); }, 5);
    cold(
        "Sales History (200)", [&] { app.saleService().getSales(200); }, 100);
    cold(
        "Top products", [&] { app.reports().getTopProductsReport(50); }, 50);
    cold(
        "POS grid first page", [&] { store.getProductPage({}, std::nullopt, 121); }, 20);

    const auto page = [&](const QString& search, std::optional<qint64> category = std::nullopt) {
        ProductFilter f;
        f.search = search;
        f.category_id = category;
        return medianMs([&] { store.getProductPage(f, std::nullopt, 121); });
    };
    const Resident resident(dir);
    std::printf("Warm, at %d products and %d sales:\n", kProducts, kSales);
    // The index narrows, the LIKE decides: a page through the index holds the same rows, in the
    // same order, as the LIKE query over every row.
    for (const char* q : {"our", "#777777", "m", "Soap Rope"}) {
        ProductFilter f;
        f.search = QString::fromUtf8(q);
        QList<qint64> paged;
        for (const Product& p : store.getProductPage(f, std::nullopt, 121))
            paged.append(p.id);
        QList<qint64> like;
        const QByteArray sql = "SELECT id FROM products WHERE is_active = 1 AND (name LIKE '%" + QByteArray(q) +
                               "%' OR sku LIKE '%" + QByteArray(q) + "%' OR barcode LIKE '%" + QByteArray(q) +
                               "%') ORDER BY name, id LIMIT 121";
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(raw, sql.constData(), -1, &s, nullptr);
        while (sqlite3_step(s) == SQLITE_ROW)
            like.append(sqlite3_column_int64(s, 0));
        sqlite3_finalize(s);
        std::printf("same rows as LIKE for \"%s\": %s (%lld rows)\n", q, paged == like ? "yes" : "NO",
                    static_cast<long long>(like.size()));
    }
    // The plans of the hot lookups, as SQLite reports them.
    for (const char* sql :
         {"SELECT * FROM products p INDEXED BY idx_products_barcode_nocase WHERE p.barcode = "
          "'6000000654321' COLLATE NOCASE AND p.is_active = 1",
          "SELECT id FROM products INDEXED BY idx_products_listing WHERE is_active = 1 ORDER BY name, "
          "id LIMIT 121",
          "SELECT * FROM sales ORDER BY created_at DESC, id DESC LIMIT 5"}) {
        sqlite3_stmt* s = nullptr;
        const QByteArray explain = QByteArray("EXPLAIN QUERY PLAN ") + sql;
        sqlite3_prepare_v2(raw, explain.constData(), -1, &s, nullptr);
        std::printf("plan:");
        while (sqlite3_step(s) == SQLITE_ROW)
            std::printf(" %s;", reinterpret_cast<const char*>(sqlite3_column_text(s, 3)));
        std::printf("\n");
        sqlite3_finalize(s);
    }
    report("POS grid first page, no search", page({}), 20,
           rawMs(raw, "SELECT * FROM products WHERE is_active = 1 ORDER BY name, id LIMIT 121"));
    report("3-letter fragment \"our\"", page(QStringLiteral("our")), 20,
           rawMs(raw, "SELECT p.* FROM products_fts f JOIN products p ON p.id = f.rowid WHERE products_fts MATCH "
                      "'\"our\"' LIMIT 121"));
    report("rare word \"#777777\"", page(QStringLiteral("#777777")), 5,
           rawMs(raw, "SELECT p.* FROM products_fts f JOIN products p ON p.id = f.rowid WHERE products_fts MATCH "
                      "'\"#777777\"' ORDER BY p.name LIMIT 121"));
    report("1 letter \"m\"", page(QStringLiteral("m")), 50);
    report("category pill", page({}, 17), 20,
           rawMs(raw, "SELECT * FROM products WHERE is_active = 1 AND category_id = 17 ORDER BY name, id LIMIT 121"));
    report("exact barcode (scanner)", medianMs([&] { store.findByCode(QStringLiteral("6000000654321")); }), 5,
           rawMs(raw, "SELECT * FROM products WHERE barcode = '6000000654321'"));
    report("Products screen first page", medianMs([&] { store.getProductPage({}, std::nullopt, 25); }), 20);
    std::printf("%-44s %8.2f ms (after the page, off the UI thread)\n", "  its count",
                medianMs([&] { store.countProducts({}); }, 5));
    report("Products screen last page (page 40,000)",
           medianMs([&] { store.getProductPage({}, std::nullopt, 25, nullptr, kProducts - 25); }, 5), 500);
    report("Inventory first page", medianMs([&] { store.getInventoryPage({}, std::nullopt, 201); }), 20);
    // Stock figures kept as stock changes, beside the same statements on raw SQLite; the
    // recount they replace is shown for scale.
    report("Inventory figures (kept)", medianMs([&] { store.inventoryFigures({}, 5); }), 50,
           rawMs(raw, "SELECT stock_value_cents, out_count, low_count FROM stock_figures; SELECT p.id, p.name FROM "
                      "products p INDEXED BY idx_products_stock_alert WHERE p.stock_alert = 0 ORDER BY p.name, p.id "
                      "LIMIT 9; SELECT p.id, p.name FROM products p INDEXED BY idx_products_stock_alert WHERE "
                      "p.stock_alert = 1 ORDER BY p.name, p.id LIMIT 9"));
    std::printf("%-44s %8.2f ms\n", "  the recount it replaces (raw SQLite)",
                rawMs(raw,
                      "SELECT SUM(COALESCE(i.quantity_on_hand, 0) * p.cost_price), SUM(COALESCE(i.quantity_on_hand, "
                      "0) <= 0) FROM products p LEFT JOIN inventory i ON i.product_id = p.id WHERE p.is_active = 1"));
    report("Dashboard figures", medianMs([&] { app.reports().getDashboardStats(1); }), 50);
    report("Dashboard stock alerts (100 of each)", medianMs([&] { app.reports().getStockAlerts(100); }), 50,
           rawMs(raw, "SELECT out_count, low_count, soon_count FROM stock_figures; SELECT p.id, p.name, "
                      "COALESCE(i.quantity_on_hand, "
                      "0) FROM products p INDEXED BY idx_products_stock_alert LEFT JOIN inventory i ON i.product_id = "
                      "p.id WHERE p.stock_alert = 0 ORDER BY p.name, p.id LIMIT 100; SELECT p.id, p.name, "
                      "COALESCE(i.quantity_on_hand, 0) FROM products p INDEXED BY idx_products_stock_alert LEFT JOIN "
                      "inventory i ON i.product_id = p.id WHERE p.stock_alert = 1 ORDER BY p.name, p.id LIMIT 100"));
    report("Low Stock report, first page", medianMs([&] { app.reports().getLowStockReport(std::nullopt, 0, 200); }), 50,
           rawMs(raw, "SELECT p.id, p.sku, p.name, COALESCE(c.name, 'Uncategorised'), COALESCE(i.quantity_on_hand, "
                      "0), COALESCE(i.quantity_available, 0), p.min_stock_level, p.reorder_point, p.selling_price, "
                      "p.stock_alert FROM products p INDEXED BY idx_products_stock_order LEFT JOIN inventory i ON "
                      "i.product_id = p.id LEFT JOIN categories c ON c.id = p.category_id WHERE p.stock_alert IS NOT "
                      "NULL ORDER BY p.stock_alert, p.stock_alert_quantity, p.name, p.id LIMIT 200 OFFSET 0"));
    // A 10-line sale at the file's full size, each of different products picked at random from the
    // whole catalogue: the first ones after start-up find the writer's page cache empty, later
    // ones find the upper levels of the tables cached, as a till does after its first minutes.
    {
        QRandomGenerator rng(42);
        const Settings now = app.db().getSettings();
        const qint64 open = app.shiftService().getOpenShift()->id;
        constexpr int kSold = 1200;
        const quint64 inlineBefore = SqlBridge::inlineCheckpoints();
        std::vector<double> ms;
        for (int i = 0; i < kSold; ++i) {
            const QList<CartLine> cart = cartOf(store, rng, 10);
            QElapsedTimer t;
            t.start();
            app.saleService().completeSale(cart, 1, {{QStringLiteral("cash"), 1'000'000}}, now, open, 1);
            ms.push_back(double(t.nsecsElapsed()) / 1e6);
        }
        const auto medianOf = [&](int from, int to) {
            std::vector<double> part(ms.begin() + from, ms.begin() + to);
            std::sort(part.begin(), part.end());
            return part[part.size() / 2];
        };
        report("a 10-line sale, first 200 of the run", medianOf(0, 200), 2);
        report("a 10-line sale, sales 1,001-1,200", medianOf(kSold - 200, kSold), 2);
        std::printf("  slowest of the %d: %.1f ms; back to back the writer copied the log itself %llu times\n", kSold,
                    *std::max_element(ms.begin(), ms.end()),
                    static_cast<unsigned long long>(SqlBridge::inlineCheckpoints() - inlineBefore));
    }
    report("getSales(5)", medianMs([&] { app.saleService().getSales(5); }), 5,
           rawMs(raw, "SELECT * FROM sales ORDER BY created_at DESC, id DESC LIMIT 5"));

    // A sale beside a full catalogue listing on a reader: the writer never waits for it.
    AppServices& services = app;
    const Settings settings = app.db().getSettings();
    const Product sold = *store.findByCode(QString::number(6'000'000'000'000LL + qMin(42, kProducts)));
    const qint64 openShift = services.shiftService().getOpenShift()->id;
    const auto sell = [&] {
        services.saleService().completeSale({CartLine{sold, 1}}, 1, {{QStringLiteral("cash"), 100000}}, settings,
                                            openShift, 1);
    };
    const double idle = medianMs(sell, 9);
    std::atomic<bool> stop{false};
    auto listing = QtConcurrent::run([&] {
        while (!stop)
            app.connection().get().readEach(
                QStringLiteral("SELECT * FROM products ORDER BY name"), {}, [](const SqlCursor&) {}, &stop);
    });
    QThread::msleep(100);
    const double busy = medianMs(sell, 9);
    stop = true;
    try {
        listing.waitForFinished();
    } catch (...) {
    }
    std::printf("%-44s %8.2f ms idle, %8.2f ms beside a 1M-row listing: ratio %.2f (target <= 2)\n", "a sale", idle,
                busy, busy / idle);
    // The backup (the file copied, synced and read back against what was read) beside cp + sync
    // of the same file, both into a folder on the same disk, the file warm for both; four rounds
    // taken in turn, each starting in the same state: the earlier copies gone and a pause, since
    // on this virtual machine memory freed a moment before is far quicker to fill than memory
    // the host has taken back (a copy right after a deletion ran in 0.3 s, two seconds later in
    // 1.1-1.6 s).
    {
        const QString out = dir + QStringLiteral("/bench-backup");
        std::vector<double> copied;
        std::vector<double> backedUp;
        const auto settle = [&] {
            QDir(out).removeRecursively();
            QDir().mkpath(out);
            QProcess::execute(QStringLiteral("sync"), {});
            QThread::sleep(3);
        };
        const auto copy = [&] {
            settle();
            QElapsedTimer t;
            t.start();
            QProcess::execute(QStringLiteral("sh"),
                              {QStringLiteral("-c"), QStringLiteral("cp \"$0\" \"$1\" && sync"),
                               dir + QStringLiteral("/kovira.db"), out + QStringLiteral("/cp.db")});
            copied.push_back(double(t.nsecsElapsed()) / 1e6);
        };
        const auto backup = [&] {
            settle();
            QElapsedTimer t;
            t.start();
            app.backups().backupTo(1, out);
            backedUp.push_back(double(t.nsecsElapsed()) / 1e6);
        };
        for (int round = 0; round < 4; ++round) {
            if (round % 2 == 0) {
                copy();
                backup();
            } else {
                backup();
                copy();
            }
        }
        std::sort(copied.begin(), copied.end());
        std::sort(backedUp.begin(), backedUp.end());
        const double backupMs = (backedUp[1] + backedUp[2]) / 2, copyMs = (copied[1] + copied[2]) / 2;
        std::printf("%-44s %8.0f ms, cp + sync %8.0f ms (medians of 4): ratio %.2f (target <= 1.5)\n", "backup",
                    backupMs, copyMs, backupMs / copyMs);
        QDir(out).removeRecursively();
    }
    sqlite3_close(raw);
    return 0;
}
