// A wholesaler's database: 1,000,000 products in 50 categories and 1,000,000 sales, generated
// once into a cached folder, then the hot reads of the till and the catalogue screens timed as
// medians, each beside the same work on raw SQLite where one exists (ratios from one run).
// Usage: kovira-bench-large <cache folder>
#include "app/catalog/catalog_store.h"
#include "app/reports/report_service.h"
#include "app/services/app_services.h"
#include "bench_common.h"
#include "host/host.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QtConcurrent/QtConcurrentRun>

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <vector>

using namespace kovira;
using bench::exec;

namespace {

constexpr int kProducts = 1'000'000;
constexpr int kSales = 1'000'000;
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

// Builds the cached database once: the program's own schema, then bulk rows on raw SQLite.
void generate(const QString& dir)
{
    {
        Host host{AppPaths(dir)};
        AppServices app(host);
        app.connection().get();
    }
    sqlite3* db = nullptr;
    sqlite3_open(QFile::encodeName(dir + QStringLiteral("/kovira.db")).constData(), &db);
    // Generation only: a large cache, and the search index filled in one go at the end rather
    // than row by row through its triggers (recreated exactly as the schema has them).
    exec(db, "PRAGMA journal_mode = WAL; PRAGMA synchronous = OFF; PRAGMA cache_size = -400000; BEGIN");
    QStringList triggers;
    {
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db, "SELECT sql FROM sqlite_master WHERE type = 'trigger' AND name LIKE 'products_fts_%'",
                           -1, &s, nullptr);
        while (sqlite3_step(s) == SQLITE_ROW)
            triggers << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
        sqlite3_finalize(s);
    }
    exec(db, "DROP TRIGGER products_fts_insert; DROP TRIGGER products_fts_update; DROP TRIGGER products_fts_delete");
    exec(db, "INSERT INTO users (username, password_hash, full_name, role) VALUES ('bench', 'x', 'Bench', 'owner')");
    for (int c = 2; c <= kCategories; ++c) {
        const QByteArray sql =
            QStringLiteral("INSERT INTO categories (name, sort_order) VALUES ('Category %1', %1)").arg(c).toUtf8();
        exec(db, sql.constData());
    }
    QRandomGenerator rng(1'000'003);
    sqlite3_stmt* product = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO products (sku, name, category_id, barcode, cost_price, selling_price) "
                       "VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
                       -1, &product, nullptr);
    sqlite3_stmt* stock = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO inventory (product_id, quantity_on_hand) VALUES (?1, ?2)", -1, &stock, nullptr);
    for (int i = 1; i <= kProducts; ++i) {
        const QByteArray name = productName(rng, i).toUtf8();
        const QByteArray sku = QStringLiteral("SKU-%1").arg(i, 7, 10, QLatin1Char('0')).toUtf8();
        const QByteArray barcode = QByteArray::number(6'000'000'000'000LL + i);
        sqlite3_bind_text(product, 1, sku.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(product, 2, name.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(product, 3, 1 + int(rng.bounded(kCategories)));
        sqlite3_bind_text(product, 4, barcode.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_double(product, 5, 10 + rng.bounded(500));
        sqlite3_bind_double(product, 6, 20 + rng.bounded(900));
        sqlite3_step(product);
        sqlite3_reset(product);
        sqlite3_bind_int64(stock, 1, sqlite3_last_insert_rowid(db));
        sqlite3_bind_int(stock, 2, int(rng.bounded(50)));
        sqlite3_step(stock);
        sqlite3_reset(stock);
    }
    sqlite3_finalize(product);
    sqlite3_finalize(stock);
    // Years of trading: a closed shift per 500 sales, and today's open shift with none yet.
    constexpr int kSalesPerShift = 500;
    for (int shift = 1; shift <= kSales / kSalesPerShift + 1; ++shift) {
        const QByteArray sql =
            QStringLiteral("INSERT INTO shifts (shift_number, user_id, opening_cash, status) VALUES "
                           "('SH-BENCH-%1', 1, 0, '%2')")
                .arg(shift)
                .arg(shift > kSales / kSalesPerShift ? QStringLiteral("open") : QStringLiteral("closed"))
                .toUtf8();
        exec(db, sql.constData());
    }
    sqlite3_stmt* sale = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO sales (sale_number, customer_id, shift_id, total_amount, amount_paid, served_by, "
                       "created_at, sale_date) VALUES (?1, 1, ?4, ?2, ?2, 1, ?3, ?3)",
                       -1, &sale, nullptr);
    sqlite3_stmt* item = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO sale_items (sale_id, product_id, product_name, quantity, unit_price) "
                       "VALUES (?1, ?2, 'Item', 1, ?3)",
                       -1, &item, nullptr);
    sqlite3_stmt* pay = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO sale_payments (sale_id, payment_method_id, amount) VALUES (?1, 1, ?2)", -1,
                       &pay, nullptr);
    const QDateTime start(QDate(2022, 1, 1), QTime(8, 0), Qt::UTC);
    for (int i = 1; i <= kSales; ++i) {
        const QByteArray number = QStringLiteral("INV-%1").arg(i, 7, 10, QLatin1Char('0')).toUtf8();
        const QByteArray when = start.addSecs(qint64(i) * 90).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toUtf8();
        const double total = 50 + rng.bounded(2000);
        sqlite3_bind_text(sale, 1, number.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_double(sale, 2, total);
        sqlite3_bind_text(sale, 3, when.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(sale, 4, 1 + (i - 1) / kSalesPerShift);
        sqlite3_step(sale);
        sqlite3_reset(sale);
        const sqlite3_int64 id = sqlite3_last_insert_rowid(db);
        for (int k = 0; k < 2; ++k) {
            sqlite3_bind_int64(item, 1, id);
            sqlite3_bind_int(item, 2, 1 + int(rng.bounded(kProducts)));
            sqlite3_bind_double(item, 3, total / 2);
            sqlite3_step(item);
            sqlite3_reset(item);
        }
        sqlite3_bind_int64(pay, 1, id);
        sqlite3_bind_double(pay, 2, total);
        sqlite3_step(pay);
        sqlite3_reset(pay);
    }
    sqlite3_finalize(sale);
    sqlite3_finalize(item);
    sqlite3_finalize(pay);
    exec(db, "INSERT INTO products_fts (products_fts) VALUES ('rebuild')");
    for (const QString& t : triggers)
        exec(db, t.toUtf8().constData());
    exec(db, "COMMIT; ANALYZE products; ANALYZE inventory; ANALYZE sales; ANALYZE sale_items; "
             "PRAGMA wal_checkpoint(TRUNCATE)");
    sqlite3_close(db);
}

double medianMs(const std::function<void()>& work, int runs = 15)
{
    return bench::medianMs(work, runs);
}

// The same first page as raw SQL, for the ratios.
double rawMs(sqlite3* db, const char* sql)
{
    return medianMs([&] {
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db, sql, -1, &s, nullptr);
        while (sqlite3_step(s) == SQLITE_ROW) {
        }
        sqlite3_finalize(s);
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
    if (!QFileInfo::exists(dir + QStringLiteral("/kovira.db"))) {
        QDir().mkpath(dir);
        QElapsedTimer t;
        t.start();
        std::printf("Generating %d products and %d sales into %s (once)…\n", kProducts, kSales, qPrintable(dir));
        std::fflush(stdout);
        generate(dir);
        std::printf("generated in %.0f s\n", double(t.elapsed()) / 1000);
    }
    Host host{AppPaths(dir)};
    AppServices app(host);
    app.connection().get();
    CatalogStore& store = app.catalogStore();
    sqlite3* raw = nullptr;
    sqlite3_open_v2(QFile::encodeName(dir + QStringLiteral("/kovira.db")).constData(), &raw, SQLITE_OPEN_READONLY,
                    nullptr);

    const auto page = [&](const QString& search, std::optional<qint64> category = std::nullopt) {
        ProductFilter f;
        f.search = search;
        f.category_id = category;
        return medianMs([&] { store.getProductPage(f, std::nullopt, 121); });
    };
    std::printf("At %d products and %d sales:\n", kProducts, kSales);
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
    // Stock figures kept as stock changes: beside each, the recount they replace.
    report("Inventory figures (kept)", medianMs([&] { store.inventoryFigures({}, 5); }), 50,
           rawMs(raw, "SELECT SUM(COALESCE(i.quantity_on_hand, 0) * p.cost_price), SUM(COALESCE(i.quantity_on_hand, "
                      "0) <= 0) FROM products p LEFT JOIN inventory i ON i.product_id = p.id WHERE p.is_active = 1"));
    report("Dashboard figures", medianMs([&] { app.reports().getDashboardStats(1); }), 50);
    report("Dashboard stock alerts (100 of each)", medianMs([&] { app.reports().getStockAlerts(100); }), 50,
           rawMs(raw, "SELECT p.id, p.name FROM products p WHERE p.stock_alert = 0 ORDER BY p.name, p.id LIMIT 100"));
    report("Low Stock report, first page", medianMs([&] { app.reports().getLowStockReport(std::nullopt, 0, 200); }), 50,
           rawMs(raw, "SELECT p.id FROM products p LEFT JOIN inventory i ON i.product_id = p.id WHERE p.stock_alert "
                      "IS NOT NULL ORDER BY p.stock_alert, i.quantity_on_hand, p.name, p.id LIMIT 200"));
    report("getSales(5)", medianMs([&] { app.saleService().getSales(5); }), 5,
           rawMs(raw, "SELECT * FROM sales ORDER BY created_at DESC, id DESC LIMIT 5"));

    // A sale beside a full catalogue listing on a reader: the writer never waits for it.
    AppServices& services = app;
    const Settings settings = app.db().getSettings();
    const Product sold = *store.findByCode(QStringLiteral("6000000000042"));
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
    sqlite3_close(raw);
    return 0;
}
