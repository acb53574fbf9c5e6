// The till at a million products, driven as a cashier and an owner would (offscreen): the
// window's longest stall while typing a search, scanning a barcode and paying straight after
// the scan, opening the owner's screens and report tabs and searching the sales, and the
// program's peak memory. Uses the database kovira-bench-large grew.
// Usage: kovira-bench-pos <cache folder>
#include "bench_window.h"

#include "app/services/app_services.h"
#include "app/ui/sales/pos_screen.h"
#include "app/ui/shell/app_shell.h"
#include "app/ui/shell/main_window.h"
#include "host/host.h"
#include "host/migrations.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QListView>
#include <QLocale>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QtMath>

#include <cstdio>

using namespace kovira;

namespace {

// The longest gap between two turns of the event loop: what a cashier feels as a freeze.
class StallMeter : public QObject
{
public:
    StallMeter()
    {
        m_clock.start();
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            m_worst = qMax(m_worst, now - m_last);
            m_last = now;
        });
    }
    void start()
    {
        m_worst = 0;
        m_last = m_clock.nsecsElapsed();
        m_timer.start();
    }
    double worstMs() const { return double(m_worst) / 1e6; }

private:
    QElapsedTimer m_clock;
    QTimer m_timer;
    qint64 m_last = 0;
    qint64 m_worst = 0;
};

long peakRssMb()
{
    return bench::statusMb("VmHWM");
}

bool waitFor(const std::function<bool()>& done, int ms = 20000)
{
    return QTest::qWaitFor(done, ms);
}

using bench::find;

// With KOVIRA_BENCH_TRACE_STALLS=n, every event that takes n ms or more to handle is named on
// stderr (its receiver and type), to find what a stall is made of.
class TracingApplication : public QApplication
{
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override
    {
        if (!m_trace)
            return QApplication::notify(receiver, event);
        const QEvent::Type type = event->type();
        QElapsedTimer t;
        t.start();
        const bool done = QApplication::notify(receiver, event);
        static const int threshold = qEnvironmentVariableIntValue("KOVIRA_BENCH_TRACE_STALLS");
        if (const qint64 ms = t.elapsed(); ms >= threshold)
            std::fprintf(stderr, "  %lld ms: %s %s event %d\n", static_cast<long long>(ms),
                         receiver->metaObject()->className(), qPrintable(receiver->objectName()), int(type));
        return done;
    }

private:
    const bool m_trace = qEnvironmentVariableIsSet("KOVIRA_BENCH_TRACE_STALLS");
};

} // namespace

int main(int argc, char* argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    TracingApplication qapp(argc, argv);
    if (argc < 2 || !QFile::exists(QString::fromLocal8Bit(argv[1]) + QStringLiteral("/kovira.db"))) {
        std::fprintf(stderr, "usage: kovira-bench-pos <cache folder made by kovira-bench-large>\n");
        return 2;
    }
    Host host{AppPaths(QString::fromLocal8Bit(argv[1]))};
    QString scanned; // a barcode of the catalogue, deep in it when it is large
    QString tendered;
    {
        // A cashier who can sign in; the shop is set up.
        AppServices setup(host);
        const Database db = setup.connection().get();
        const QString hash = setup.auth().hashSecret(QStringLiteral("secret1"));
        db.execute(QStringLiteral("INSERT INTO users (username, password_hash, full_name, role) VALUES ('till', $1, "
                                  "'Till', 'owner') ON CONFLICT(username) DO UPDATE SET password_hash = $1"),
                   {hash});
        db.execute(settings::kUpsertSql, {QStringLiteral("setup_completed"), QStringLiteral("true")});
        const qint64 products = db.read(QStringLiteral("SELECT MAX(id) AS n FROM products")).first().integer(u"n");
        const qint64 sold = qMin<qint64>(654321, products);
        const auto row = db.read(QStringLiteral("SELECT barcode, selling_price FROM products WHERE id = $1"), {sold});
        scanned = row.first().text(u"barcode");
        // Paid as a customer pays: the next round thousand, typed with its comma (a far larger
        // note is questioned by the till, as it should be).
        tendered = QLocale(QLocale::English).toString(qCeil(row.first().number(u"selling_price") / 1000.0) * 1000);
        // In stock however many runs sold it before.
        db.execute(QStringLiteral("UPDATE inventory SET quantity_on_hand = 1000 WHERE product_id = $1"), {sold});
    }
    // Closed as the program closes it: left open, its marker would read as an unclean shutdown
    // and the start-up would check the whole file in the background while the window is timed.
    host.sqlBridge().close(QLatin1String(kDatabaseConnection));
    MainWindow window(host);
    window.resize(1366, 768);
    window.show();
    if (!waitFor([&] { return find<QLineEdit>(window, "usernameField"); })) {
        std::printf("the sign-in screen did not appear\n");
        return 1;
    }
    find<QLineEdit>(window, "usernameField")->setText(QStringLiteral("till"));
    find<QLineEdit>(window, "passwordField")->setText(QStringLiteral("secret1"));
    find<QPushButton>(window, "signInButton")->click();
    QElapsedTimer opened;
    opened.start();
    if (!waitFor([&] { return window.shell() && find<QListView>(window, "productGrid"); })) {
        std::printf("the till did not open\n");
        return 1;
    }
    auto* pos = qobject_cast<PosScreen*>(window.shell()->currentScreen());
    waitFor([&] { return pos && !pos->isLoading() && !pos->listing().isEmpty(); });
    std::printf("POS screen with its first page: %lld ms after signing in\n", static_cast<long long>(opened.elapsed()));
    if (const QString shots = qEnvironmentVariable("KOVIRA_SCREENSHOT_DIR"); !shots.isEmpty()) {
        QTest::qWait(300);
        window.grab().save(shots + QStringLiteral("/bench-pos.png"));
    }

    StallMeter meter;
    QLineEdit* search = find<QLineEdit>(window, "posSearch");
    search->setFocus();

    meter.start();
    QTest::keyClicks(search, QStringLiteral("our"), Qt::NoModifier, 90); // a person typing
    waitFor([&] { return !pos->isLoading() && search->text() == u"our"; }, 5000);
    QTest::qWait(300);
    std::printf("typing a 3-letter search: longest stall %.1f ms (target <= 50)\n", meter.worstMs());

    search->clear();
    QTest::qWait(300);
    meter.start();
    QTest::keyClicks(search, scanned, Qt::NoModifier, 4); // a scanner
    QTest::keyClick(search, Qt::Key_Return);
    const double scanStall = meter.worstMs();
    QTest::keyClick(search, Qt::Key_F2); // paying straight after the scan
    waitFor([&] { return find<QLineEdit>(window, "paymentAmount"); }, 5000);
    const double dialogStall = meter.worstMs();
    double typedStall = 0;
    if (QLineEdit* amount = find<QLineEdit>(window, "paymentAmount")) {
        QTest::keyClicks(amount, tendered, Qt::NoModifier, 30);
        typedStall = meter.worstMs();
        QTest::keyClick(amount, Qt::Key_Return);
    }
    std::printf("  (so far: scan %.1f ms, payment dialog %.1f ms, amount typed %.1f ms)\n", scanStall, dialogStall,
                typedStall);
    const bool sold = waitFor([&] { return find<QWidget>(window, "saleCompleteDialog"); }, 5000);
    QTest::qWait(200);
    std::printf("scanning and paying straight after: %s, longest stall %.1f ms (target <= 50)\n",
                sold ? "sold" : "NOT SOLD", meter.worstMs());
    if (const QString shots = qEnvironmentVariable("KOVIRA_SCREENSHOT_DIR"); !sold && !shots.isEmpty())
        window.grab().save(shots + QStringLiteral("/bench-pos-not-sold.png")); // what the till shows instead

    if (sold) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QTest::qWait(200);
    }

    // The owner's screens: the longest stall from the click until the screen has its rows.
    const auto openScreen = [&](const char* route, const char* ready) {
        meter.start();
        QElapsedTimer built;
        built.start();
        window.shell()->navigate(QString::fromLatin1(route));
        const qint64 building = built.elapsed();
        const bool shown = waitFor([&] { return find<QWidget>(window, ready); }, 10000);
        QTest::qWait(300);
        std::printf("opening %-12s %s, longest stall %.1f ms (target <= 50; of it building the screen %lld ms)\n",
                    route, shown ? "shown" : "NOT SHOWN", meter.worstMs(), static_cast<long long>(building));
    };
    openScreen("/dashboard", "screen_dashboard");
    openScreen("/inventory", "inventoryTable");
    openScreen("/sales", "salesTable");
    if (QLineEdit* salesSearch = find<QLineEdit>(window, "salesSearch")) {
        meter.start();
        QTest::keyClicks(salesSearch, QStringLiteral("INV-0000123"), Qt::NoModifier, 90); // 11 characters, typed
        QTest::qWait(600); // the search over every sale, once typing pauses
        std::printf("typing 11 characters into the Sales History search: longest stall %.1f ms (target <= 50)\n",
                    meter.worstMs());
    }
    openScreen("/reports", "screen_reports");
    for (const char* tab : {"reportTab_z_report", "reportTab_low_stock", "reportTab_top_products", "reportTab_audit",
                            "reportTab_x_report"}) {
        QPushButton* button = find<QPushButton>(window, tab);
        if (!button)
            continue;
        meter.start();
        button->click();
        QTest::qWait(1500);
        std::printf("  report tab %-24s longest stall %.1f ms (target <= 50)\n", tab + 10, meter.worstMs());
    }
    window.shell()->navigate(QStringLiteral("/pos"));
    QTest::qWait(300);

    // Scroll a few pages in, as a cashier browsing would.
    if (auto* grid = find<QListView>(window, "productGrid")) {
        for (int i = 0; i < 10; ++i) {
            grid->scrollToBottom();
            QTest::qWait(30);
        }
    }
    std::printf("peak memory of the program on the POS screen: %ld MB (target <= 300)\n", peakRssMb());
    return 0;
}
