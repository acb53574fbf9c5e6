// The Windows platform layer, cross-compiled with MinGW-w64 and run under Wine in a fresh prefix.
// Wine's spooler hands jobs to CUPS, so it sees the private scheduler's queues: the raw bytes
// must arrive there unchanged, and every other check runs inside the Windows program itself.
// The setup program the updater runs is built from the NSIS script and installed silently.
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
    void initTestCase()
    {
        m_dir = QStringLiteral(KOVIRA_WINDOWS_TESTS);
        if (m_dir.isEmpty() || !QFile::exists(built(QStringLiteral("tst_platform_windows.exe"))))
            QSKIP("MinGW-w64 is not installed, so the Windows platform tests were not built "
                  "(scripts/install-deps.sh installs g++-mingw-w64-x86-64)");
        m_wine = wineLoader();
        if (m_wine.isEmpty())
            QSKIP("Wine is not installed (scripts/install-deps.sh installs wine64)");
        QVERIFY(m_prefix.isValid());
    }

    void platformLayer()
    {
        TestCups cups;
        QString why;
        QVERIFY2(cups.start(&why), qPrintable(why));
        const QString receipts = cups.addQueue(QStringLiteral("Receipt_Printer"));
        const QString drawer = cups.addQueue(QStringLiteral("Drawer_Printer"));

        QProcess run;
        start(run,
              {built(QStringLiteral("tst_platform_windows.exe")), QStringLiteral("Receipt_Printer"),
               QStringLiteral("Drawer_Printer"), windowsPath(built(QStringLiteral("kovira_marker.exe")))},
              cups.socketPath());
        QVERIFY2(run.waitForFinished(240000), "the Windows tests did not finish under Wine");
        const QString out = QString::fromUtf8(run.readAllStandardOutput()).remove(u'\r');
        qInfo().noquote() << out;
        QVERIFY2(out.contains(QLatin1String("\n0 failure(s)")),
                 qPrintable(out + QString::fromUtf8(run.readAllStandardError())));
        QCOMPARE(run.exitCode(), 0);

        QByteArray every;
        for (int b = 0; b < 256; ++b)
            every.append(char(b));
        QCOMPARE(waitForBytes(receipts, every.size()), every);
        QCOMPARE(waitForBytes(drawer, 5), QByteArray("\x1b\x70\x00\x19\xfa", 5));
    }

    // The setup program made from packaging/windows/kovira-pos.nsi installs silently (as an update
    // may run it) and starts the installed program when it is done.
    void setupProgram()
    {
        const QString makensis = QStandardPaths::findExecutable(QStringLiteral("makensis"));
        if (makensis.isEmpty())
            QSKIP("NSIS is not installed (scripts/install-deps.sh installs nsis)");
        QTemporaryDir work;
        QVERIFY(QDir().mkpath(work.filePath(QStringLiteral("dist"))));
        // The marker stands in for the program: it leaves "kovira-pos.exe.ran" when started.
        QVERIFY(QFile::copy(built(QStringLiteral("kovira_marker.exe")),
                            work.filePath(QStringLiteral("dist/kovira-pos.exe"))));
        QProcess make;
        make.setProcessChannelMode(QProcess::MergedChannels);
        make.setWorkingDirectory(QStringLiteral(KOVIRA_SOURCE_ROOT "/packaging/windows"));
        make.start(makensis,
                   {QStringLiteral("-V2"), QStringLiteral("-DVERSION=1.0.3"),
                    QStringLiteral("-DDIST=") + work.filePath(QStringLiteral("dist")), QStringLiteral("kovira-pos.nsi"),
                    // after the script, so it wins over the script's own OutFile
                    QStringLiteral("-XOutFile ") + work.filePath(QStringLiteral("setup.exe"))});
        QVERIFY(make.waitForFinished(60000));
        QVERIFY2(make.exitCode() == 0, make.readAll().constData());

        QProcess run;
        start(run, {work.filePath(QStringLiteral("setup.exe")), QStringLiteral("/S")}, {});
        QVERIFY(run.waitForFinished(120000));
        QCOMPARE(run.exitCode(), 0);
        const QString installed = m_prefix.filePath(QStringLiteral("drive_c/Program Files/Kovira POS/"));
        QVERIFY(QFile::exists(installed + QStringLiteral("kovira-pos.exe")));
        QVERIFY(QFile::exists(installed + QStringLiteral("uninstall.exe")));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(installed + QStringLiteral("kovira-pos.exe.ran")), 20000);
    }

private:
    QString built(const QString& name) const { return QDir(m_dir).filePath(name); }
    static QString windowsPath(QString path) { return QStringLiteral("Z:") + path.replace(u'/', u'\\'); }

    // Runs a Windows program in the test's own Wine prefix (made on first use, a few seconds).
    void start(QProcess& run, const QStringList& arguments, const QString& cupsSocket)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("WINEPREFIX"), m_prefix.path());
        env.insert(QStringLiteral("WINEDEBUG"), QStringLiteral("-all"));
        env.insert(QStringLiteral("WINEDLLOVERRIDES"), QStringLiteral("mscoree,mshtml=")); // no add-on dialogs
        if (!cupsSocket.isEmpty())
            env.insert(QStringLiteral("CUPS_SERVER"), cupsSocket);
        env.remove(QStringLiteral("DISPLAY"));
        run.setProcessEnvironment(env);
        run.start(m_wine, arguments);
        QVERIFY(run.waitForStarted(10000));
    }

    QString m_dir;
    QString m_wine;
    QTemporaryDir m_prefix;
};

QTEST_GUILESS_MAIN(TestWindowsPlatform)
#include "tst_windows_platform.moc"
