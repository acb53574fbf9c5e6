// The Windows platform layer, cross-compiled with MinGW-w64 and run under Wine in a fresh prefix.
// Wine's spooler hands jobs to CUPS, so it sees the private scheduler's queues: the raw bytes
// must arrive there unchanged, and every other check runs inside the Windows program itself.
#include "support/test_cups.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

QString wineLoader()
{
    for (const char* candidate : {"/usr/lib/wine/wine64", "/usr/bin/wine64", "/usr/bin/wine"})
        if (QFile::exists(QLatin1String(candidate)))
            return QLatin1String(candidate);
    return QStandardPaths::findExecutable(QStringLiteral("wine64"));
}

QByteArray waitForBytes(const QString& path, qsizetype size)
{
    QByteArray bytes;
    for (int i = 0; i < 100 && bytes.size() < size; ++i) {
        QFile f(path);
        if (f.open(QIODevice::ReadOnly))
            bytes = f.readAll();
        if (bytes.size() < size)
            QTest::qWait(100);
    }
    return bytes;
}

} // namespace

class TestWindowsPlatform : public QObject
{
    Q_OBJECT

private slots:
    void underWine()
    {
        const QString dir = QStringLiteral(KOVIRA_WINDOWS_TESTS);
        const QString program = QDir(dir).filePath(QStringLiteral("tst_platform_windows.exe"));
        if (dir.isEmpty() || !QFile::exists(program))
            QSKIP("MinGW-w64 is not installed, so the Windows platform tests were not built "
                  "(scripts/install-deps.sh installs g++-mingw-w64-x86-64)");
        const QString wine = wineLoader();
        if (wine.isEmpty())
            QSKIP("Wine is not installed (scripts/install-deps.sh installs wine64)");

        TestCups cups;
        QString why;
        QVERIFY2(cups.start(&why), qPrintable(why));
        const QString receipts = cups.addQueue(QStringLiteral("Receipt_Printer"));
        const QString drawer = cups.addQueue(QStringLiteral("Drawer_Printer"));

        QTemporaryDir prefix;
        QProcess run;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("WINEPREFIX"), prefix.path());
        env.insert(QStringLiteral("WINEDEBUG"), QStringLiteral("-all"));
        env.insert(QStringLiteral("WINEDLLOVERRIDES"), QStringLiteral("mscoree,mshtml=")); // no installer dialogs
        env.insert(QStringLiteral("CUPS_SERVER"), cups.socketPath());
        env.remove(QStringLiteral("DISPLAY"));
        run.setProcessEnvironment(env);
        run.setProcessChannelMode(QProcess::SeparateChannels);
        run.start(wine, {program, QStringLiteral("Receipt_Printer"), QStringLiteral("Drawer_Printer"),
                         QStringLiteral("Z:") +
                             QDir::toNativeSeparators(QDir(dir).filePath(QStringLiteral("kovira_marker.exe")))
                                 .replace(u'/', u'\\')});
        QVERIFY(run.waitForStarted(10000));
        QVERIFY2(run.waitForFinished(240000), "the Windows tests did not finish under Wine");
        const QString out = QString::fromUtf8(run.readAllStandardOutput()).remove(u'\r');
        qInfo().noquote() << out;
        QVERIFY2(out.contains(QLatin1String("0 failure(s)")),
                 qPrintable(out + QString::fromUtf8(run.readAllStandardError())));
        QCOMPARE(run.exitCode(), 0);

        QByteArray every;
        for (int b = 0; b < 256; ++b)
            every.append(char(b));
        QCOMPARE(waitForBytes(receipts, every.size()), every);
        QCOMPARE(waitForBytes(drawer, 5), QByteArray("\x1b\x70\x00\x19\xfa", 5));
    }
};

QTEST_GUILESS_MAIN(TestWindowsPlatform)
#include "tst_windows_platform.moc"
