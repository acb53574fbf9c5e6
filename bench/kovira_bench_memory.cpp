// A long day at the till through the real window (offscreen): N cash sales, each scanned,
// paid with F2 and an amount typed, the completed-sale dialog closed with Enter. Resident memory
// is read after the first 1,000 sales and at the end; the end must stay within a fixed margin.
// Usage: kovira-bench-memory [sales, default 20000]
#include "bench_window.h"

#include "app/catalog/catalog_store.h"
#include "app/common/setting_values.h"
#include "app/services/app_services.h"
#include "app/shifts/shift_service.h"
#include "app/ui/shell/app_shell.h"
#include "app/ui/shell/main_window.h"
#include "app/ui/widgets/shift_context.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

using namespace kovira;

namespace {

// What the caches may hold at most: SQLite's page cache of the writing connection (64 MB) and of
// each reading connection (2 MB, at most 4 kept idle), 128 prepared statements per connection,
// the till's one page of products; everything else is released with each sale. The margin
// allows for them filling up after the first 1,000 sales, and for the allocator's slack.
constexpr long kMarginMb = 80;

long residentMb()
{
    return bench::statusMb("VmRSS");
}

using bench::find;

} // namespace

int main(int argc, char* argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    std::setvbuf(stdout, nullptr, _IOLBF, 0); // progress lines as they come, also into a file
    QApplication qapp(argc, argv);
    const int sales = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20000;
    QTemporaryDir dir;
    Host host{AppPaths(dir.path())};
    {
        AppServices setup(host);
        const Database db = setup.connection().get();
        const QString hash = setup.auth().hashSecret(QStringLiteral("secret1"));
        db.execute(QStringLiteral("INSERT INTO users (username, password_hash, full_name, role) VALUES ('till', $1, "
                                  "'Till', 'owner')"),
                   {hash});
        db.execute(settings::kUpsertSql, {QStringLiteral("setup_completed"), QStringLiteral("true")});
        for (int i = 0; i < 200; ++i) {
            NewProduct p;
            p.name = QStringLiteral("Product %1").arg(i);
            p.sku = QStringLiteral("P-%1").arg(i);
            p.barcode = QStringLiteral("6001%1").arg(i, 6, 10, QLatin1Char('0'));
            p.selling_price = 50 + i;
            p.opening_stock = 1000000;
            setup.catalogStore().addProduct(p);
        }
    }
    MainWindow window(host);
    window.resize(1366, 768);
    window.show();
    if (!QTest::qWaitFor([&] { return find<QLineEdit>(window, "usernameField"); }, 20000)) {
        std::printf("the sign-in screen did not appear\n");
        return 1;
    }
    find<QLineEdit>(window, "usernameField")->setText(QStringLiteral("till"));
    find<QLineEdit>(window, "passwordField")->setText(QStringLiteral("secret1"));
    find<QPushButton>(window, "signInButton")->click();
    if (!QTest::qWaitFor([&] { return window.shell() != nullptr; }, 20000)) {
        std::printf("could not sign in\n");
        return 1;
    }
    window.services().shiftService().openShift(window.user()->userId, 1000);
    window.shell()->shifts().refresh();
    if (!QTest::qWaitFor([&] { return find<QLineEdit>(window, "posSearch"); }, 20000)) {
        std::printf("the till did not open\n");
        return 1;
    }

    QElapsedTimer clock;
    clock.start();
    long afterFirstThousand = -1;
    for (int n = 1; n <= sales; ++n) {
        QLineEdit* search = find<QLineEdit>(window, "posSearch");
        search->setFocus();
        QTest::keyClicks(search, QStringLiteral("6001%1").arg(n % 200, 6, 10, QLatin1Char('0')));
        QTest::keyClick(search, Qt::Key_Return);
        QTest::keyClick(search, Qt::Key_F2);
        if (!QTest::qWaitFor([&] { return find<QLineEdit>(window, "paymentAmount"); }, 30000)) {
            std::printf("sale %d: the payment dialog did not open\n", n);
            return 1;
        }
        QLineEdit* amount = find<QLineEdit>(window, "paymentAmount");
        QTest::keyClicks(amount, QStringLiteral("1,000"));
        QTest::keyClick(amount, Qt::Key_Return);
        if (!QTest::qWaitFor([&] { return find<QWidget>(window, "saleCompleteDialog"); }, 30000)) {
            std::printf("sale %d was not completed\n", n);
            return 1;
        }
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        (void)QTest::qWaitFor([&] { return !find<QWidget>(window, "saleCompleteDialog"); }, 5000);
        QTest::qWait(1); // a turn of the event loop, as between two customers: deferred deletions run
        if (n == 1000) {
            afterFirstThousand = residentMb();
            std::printf("  1000 sales, %ld MB resident\n", afterFirstThousand);
        }
        if (qEnvironmentVariableIsSet("KOVIRA_BENCH_COUNT_OBJECTS") && n % 25 == 0) {
            QHash<QString, int> byClass;
            for (QObject* o : window.findChildren<QObject*>())
                ++byClass[QString::fromLatin1(o->metaObject()->className())];
            QStringList top;
            for (auto it = byClass.cbegin(); it != byClass.cend(); ++it)
                if (it.value() > 40)
                    top << QStringLiteral("%1=%2").arg(it.key()).arg(it.value());
            std::printf("  %d sales: %lld objects, %ld MB; %s\n", n, qlonglong(window.findChildren<QObject*>().size()),
                        residentMb(), qPrintable(top.join(u' ')));
        }
        if (n % 5000 == 0)
            std::printf("  %d sales, %ld MB resident, %.1f s\n", n, residentMb(), double(clock.elapsed()) / 1000);
    }
    QTest::qWait(500); // toasts and background work settle
    const long end = residentMb();
    std::printf("memory over %d sales through the window: %ld MB after 1,000, %ld MB at the end (growth %ld MB, "
                "margin %ld MB): %s\n",
                sales, afterFirstThousand, end, end - afterFirstThousand, kMarginMb,
                end - afterFirstThousand <= kMarginMb ? "within" : "BEYOND");
    return end - afterFirstThousand <= kMarginMb ? 0 : 1;
}
