// Guards the first seconds of a launch: a fresh data folder reaches the setup page with the
// database created, a finished setup leads to sign-in, and a database that cannot be opened
// shows its error with a working Retry instead of spinning for ever.
#include "support/temp_host.h"

#include "app/ui/shell/main_window.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

using namespace kovira;

namespace {

bool showing(QWidget& window, const char* page)
{
    auto* w = window.findChild<QWidget*>(QLatin1String(page));
    return w && w->isVisible();
}

} // namespace

class TestStartup : public QObject
{
    Q_OBJECT

private slots:
    void freshDataFolderReachesSetup()
    {
        TempHost t;
        MainWindow window(t.host());
        window.show();
        QCOMPARE(window.windowTitle(), QStringLiteral("Kovira POS Desktop"));
        QTRY_VERIFY(showing(window, "setupPage"));
        QVERIFY(QFileInfo::exists(t.path(QStringLiteral("kovira.db"))));
        QCOMPARE(window.services().connection().get().select(QStringLiteral("SELECT * FROM categories")).size(), 1);
    }

    void finishedSetupLeadsToSignIn()
    {
        TempHost t;
        t.app().services().settingsService().updateSetting(QStringLiteral("setup_completed"), QStringLiteral("true"));
        MainWindow window(t.host());
        window.show();
        QTRY_VERIFY(showing(window, "signInPage"));
        QVERIFY(!window.findChild<QWidget*>(QStringLiteral("setupPage")));
    }

    void unopenableDatabaseShowsErrorAndRetry()
    {
        QTemporaryDir tmp;
        const QString dataDir = tmp.filePath(QStringLiteral("data"));
        {
            QFile blocker(dataDir); // a file where the data folder should be
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        }
        Host host{AppPaths(dataDir)};
        MainWindow window(host);
        window.show();
        QTRY_VERIFY(showing(window, "errorPage"));
        auto* error = window.findChild<QLabel*>(QStringLiteral("startupError"));
        QVERIFY(error);
        QVERIFY(!error->text().isEmpty());
        QVERIFY(!showing(window, "startingPage"));

        QVERIFY(QFile::remove(dataDir));
        auto* retry = window.findChild<QPushButton*>(QStringLiteral("retryButton"));
        QVERIFY(retry);
        QTest::mouseClick(retry, Qt::LeftButton);
        QTRY_VERIFY(showing(window, "setupPage"));
        QVERIFY(QFileInfo::exists(dataDir + QStringLiteral("/kovira.db")));
    }
};

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
