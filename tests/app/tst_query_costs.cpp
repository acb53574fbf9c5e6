// The work of the till's hot calls must not depend on the file's age or on the planner's luck.
// A shop's file is built the way it ages (the catalogue first, then a best seller's long history,
// an audit trail mostly of one user), its planner statistics are then left missing, stale (taken
// when the tables were nearly empty) or fresh, and each call's SQLite steps are counted: a plan
// that walks a product's history, every sale or one user's whole trail costs thousands of steps
// here, a direct one a few hundred. Steps, not time: the same on any machine.
#include "support/fixtures.h"

#include "app/audit/audit_service.h"
#include "app/reports/report_service.h"
#include "host/sql_bridge.h"

#include <QTest>

using namespace kovira;

namespace {

constexpr int kHistory = 4000; // earlier sales of the best seller, two months old

} // namespace

class TestQueryCosts : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_t = std::make_unique<TempHost>();
        m_owner =
            fixtures::addUser(*m_t, {QStringLiteral("owner"), QStringLiteral("Olive Owner"), QStringLiteral("owner")});
        m_clerk = fixtures::addUser(*m_t, {QStringLiteral("clerk"), QStringLiteral("Cleo Clerk")});
        m_bestSeller = fixtures::addProduct(*m_t, QStringLiteral("Milk"), QStringLiteral("600100"), 65, 100000);
        m_newProduct = fixtures::addProduct(*m_t, QStringLiteral("Bread"), QStringLiteral("600200"), 60, 100);
        m_shift = m_t->app().shiftService().openShift(m_owner, 0).id;
        // The history, written as the program writes it (the sales-totals upkeep runs per line).
        const Database db = m_t->db();
        db.transaction([&] {
            db.execute(
                QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $1) "
                               "INSERT INTO sales (sale_number, shift_id, status, subtotal, total_amount, amount_paid, "
                               "served_by, sale_date, created_at) SELECT 'OLD-' || i, $2, 'completed', 65, 65, 65, $3, "
                               "datetime('now', '-60 days'), datetime('now', '-60 days') FROM n"),
                {kHistory, m_shift, m_owner});
            db.execute(
                QStringLiteral("INSERT INTO sale_items (sale_id, product_id, product_name, quantity, unit_price, "
                               "cost_price) SELECT id, $1, 'Milk', 1, 65, 30 FROM sales"),
                {m_bestSeller});
            db.execute(
                QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $1) "
                               "INSERT INTO activity_logs (user_id, action, entity_type, description, created_at) "
                               "SELECT $2, 'sale:completed', 'sale', 'old', datetime('now', '-1 day') FROM n"),
                {kHistory, m_owner});
            db.execute(QStringLiteral("INSERT INTO activity_logs (user_id, action, description, created_at) VALUES "
                                      "($1, 'auth:login', 'signed in', datetime('now', '-2 days'))"),
                       {m_clerk});
            // Returns an older version recorded without their shift, and a month of closed shifts.
            db.execute(
                QStringLiteral("INSERT INTO returns (return_number, sale_id, reason, refund_amount, return_date) "
                               "SELECT 'RET-' || id, id, 'Damaged', 65, datetime('now', '-60 days') FROM sales"));
            db.execute(
                QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 30) "
                               "INSERT INTO shifts (shift_number, user_id, status, opened_at, closed_at) SELECT "
                               "'OLD-SH-' || i, $1, 'closed', datetime('now', -i || ' days'), datetime('now', -i || "
                               "' days', '+8 hours') FROM n"),
                {m_owner});
        });
    }
    void cleanup() { m_t.reset(); }

    void hotCallsDoNotWalkTheHistory_data()
    {
        QTest::addColumn<QString>("statistics");
        QTest::newRow("none") << "none";
        QTest::newRow("stale, from a nearly empty file") << "stale";
        QTest::newRow("sampled, a busy shift taken for a quiet one") << "sampled";
        QTest::newRow("fresh") << "fresh";
    }
    void hotCallsDoNotWalkTheHistory()
    {
        QFETCH(QString, statistics);
        const Database db = m_t->db();
        db.execute(QStringLiteral("ANALYZE sqlite_schema")); // makes sure sqlite_stat1 exists
        if (statistics == QLatin1String("fresh")) {
            db.execute(QStringLiteral("ANALYZE"));
        } else {
            db.execute(QStringLiteral("DELETE FROM sqlite_stat1"));
            if (statistics == QLatin1String("stale"))
                // As measured with a handful of rows: every index looks as selective as any other.
                db.execute(QStringLiteral(
                    "INSERT INTO sqlite_stat1 (tbl, idx, stat) VALUES "
                    "('sale_items', 'idx_sale_items_product_sale', '10 1 1'), "
                    "('sale_items', 'idx_sale_items_sale', '10 2'), ('sales', 'idx_sales_date_status', '10 1 1'), "
                    "('sales', 'idx_sales_created_at', '10 1 1'), ('sales', 'idx_sales_shift_status', '10 1 1'), "
                    "('activity_logs', 'idx_activity_logs_date', '10 1'), "
                    "('activity_logs', 'idx_activity_logs_user_date', '10 1 1')"));
            if (statistics == QLatin1String("sampled"))
                // As a sampled measure leaves them: the first thousand keys of the shift index all
                // name one shift, so a shift looks as rare as a thousand rows.
                db.execute(QStringLiteral(
                    "INSERT INTO sqlite_stat1 (tbl, idx, stat) VALUES ('sales', 'idx_sales_shift_status', "
                    "'4000 1001 1001'), ('sales', 'idx_sales_created_at', '4000 1 1'), "
                    "('sales', 'idx_sales_date_status', '4000 1 1'), ('returns', 'idx_returns_date', '10 1'), "
                    "('returns', 'idx_returns_shift', '4000 4000')"));
        }
        db.execute(QStringLiteral("ANALYZE sqlite_schema")); // the writer reads them again
        m_t->host().sqlBridge().renewReaders(QStringLiteral("sqlite:kovira.db"));

        // A sale of the best seller costs what a sale of a product never sold costs.
        const quint64 newSale = stepsOf([&] { sell(m_newProduct); });
        const quint64 bestSale = stepsOf([&] { sell(m_bestSeller); });
        QVERIFY2(bestSale < newSale + 300, qPrintable(QStringLiteral("%1 vs %2").arg(bestSale).arg(newSale)));

        // Today's figures read today's sales, not every sale with a status.
        const quint64 today =
            stepsOf([&] { QCOMPARE(m_t->app().reports().getDashboardStats(m_owner).todayTransactions, 2); });
        QVERIFY2(today < kHistory / 2, qPrintable(QString::number(today)));

        const quint64 latest = stepsOf([&] { QCOMPARE(m_t->app().saleService().getSales(5).size(), 5); });
        QVERIFY2(latest < kHistory / 2, qPrintable(QString::number(latest)));

        // A month of shifts reads each shift's returns, not every return once per shift.
        const quint64 z = stepsOf([&] { QCOMPARE(m_t->app().reports().getZReport(30).size(), 30); });
        QVERIFY2(z < kHistory, qPrintable(QString::number(z))); // a scan per shift: 30 x 4,000 returns

        const quint64 best = stepsOf([&] {
            const auto rows = m_t->app().reports().getTopProductsReport(10);
            QCOMPARE(rows.first().quantity_sold_last_30_days, 1); // the one sold today, not the two-month-old history
        });
        QVERIFY2(best < kHistory / 2, qPrintable(QString::number(best)));

        m_t->app().auditService().waitForPendingWrites();
        AuditLogFilter clerk;
        clerk.userId = m_clerk;
        clerk.limit = 50;
        const quint64 trail = stepsOf([&] { QCOMPARE(m_t->app().auditService().getLogs(clerk).size(), 1); });
        QVERIFY2(trail < kHistory / 2, qPrintable(QString::number(trail)));
    }

    // A table measured when nearly empty is measured again as it grows: the statistics follow.
    void statisticsFollowTheFile()
    {
        const Database db = m_t->db();
        db.execute(QStringLiteral("ANALYZE sqlite_schema"));
        db.execute(QStringLiteral("DELETE FROM sqlite_stat1"));
        db.execute(QStringLiteral("INSERT INTO sqlite_stat1 (tbl, idx, stat) VALUES ('sale_items', "
                                  "'idx_sale_items_sale', '10 2')"));
        m_t->app().connection().refreshStatistics();
        // Sampled: the count is near, not exact.
        QVERIFY(m_t->scalar(QStringLiteral("SELECT MAX(CAST(stat AS INTEGER)) FROM sqlite_stat1 WHERE tbl = "
                                           "'sale_items'"))
                    .toLongLong() > kHistory / 2);
        // Measured, and not grown since: left as it is.
        db.execute(QStringLiteral("UPDATE sqlite_stat1 SET stat = '4000 9' WHERE idx = 'idx_sale_items_sale'"));
        m_t->app().connection().refreshStatistics();
        QCOMPARE(m_t->scalar(QStringLiteral("SELECT stat FROM sqlite_stat1 WHERE idx = 'idx_sale_items_sale'")),
                 QVariant(QStringLiteral("4000 9")));
    }

private:
    quint64 stepsOf(const std::function<void()>& call)
    {
        const quint64 before = SqlBridge::stepsTaken();
        call();
        return SqlBridge::stepsTaken() - before;
    }
    void sell(qint64 productId)
    {
        Product product;
        for (const Product& p : m_t->app().db().getProducts())
            if (p.id == productId)
                product = p;
        m_t->app().saleService().completeSale({CartLine{product, 1}}, 1,
                                              {{QStringLiteral("card"), product.selling_price}},
                                              m_t->app().db().getSettings(), m_shift, m_owner);
    }

    std::unique_ptr<TempHost> m_t;
    qint64 m_owner = 0, m_clerk = 0, m_bestSeller = 0, m_newProduct = 0, m_shift = 0;
};

QTEST_MAIN(TestQueryCosts)
#include "tst_query_costs.moc"
