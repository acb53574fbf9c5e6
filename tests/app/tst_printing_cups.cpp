// Guards the real printing path through a private CUPS scheduler: the receipt and the drawer
// pulse reach the queue's device byte for byte as raw jobs, an unknown printer fails with the
// documented text, no temporary file is left, a reprint never opens the drawer, and jobs at once
// never mix.
#include "support/fixtures.h"
#include "support/test_cups.h"

#include "app/printing/print_service.h"
#include "host/error.h"
#include "host/printers.h"

#include <QDir>
#include <QJsonArray>
#include <QMutex>
#include <QtConcurrent/QtConcurrentRun>
#include <QTest>

using namespace kovira;

namespace {

QByteArray contents(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

SaleRecord sale(const QString& paidBy = QStringLiteral("card"))
{
    SaleRecord r;
    r.sale.sale_number = QStringLiteral("INV-00001");
    r.sale.created_at = QStringLiteral("2026-12-15 08:00:00");
    r.sale.subtotal = 65.0;
    r.sale.total_amount = 65.0;
    r.items = {SaleItem{1, QStringLiteral("Milk"), 1, 65}};
    r.payments = {PaymentEntry{paidBy, 65}};
    return r;
}

} // namespace

class TestPrintingCups : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QString why;
        if (!m_cups.start(&why))
            QSKIP(qPrintable(QStringLiteral("Printing through CUPS not tested: ") + why));
        qputenv("CUPS_SERVER", QFile::encodeName(m_cups.socketPath()));
        m_out = m_cups.addQueue(QStringLiteral("kovira_test"));
        m_host = std::make_unique<TempHost>();
    }

    void listsTheQueue()
    {
        const CommandResult r = m_host->host().invoke(QStringLiteral("list_printers"));
        QVERIFY2(r.ok, qPrintable(r.error));
        QVERIFY2(r.value.toArray().contains(QStringLiteral("kovira_test")), qPrintable(m_cups.log()));
    }

    // With "open the drawer on each cash sale" on, a cash sale's receipt is followed by the
    // pulse; a card or mobile money sale has no cash to put in, so the drawer stays shut.
    void receiptAndPulseArriveUnchanged_data()
    {
        QTest::addColumn<QString>("paidBy");
        QTest::addColumn<bool>("pulse");
        QTest::newRow("cash") << "cash" << true;
        QTest::newRow("card") << "card" << false;
        QTest::newRow("mobile money") << "mobile_money" << false;
    }
    void receiptAndPulseArriveUnchanged()
    {
        QFETCH(QString, paidBy);
        QFETCH(bool, pulse);
        QFile::remove(m_out);
        PrintService print(m_host->host());
        const Settings settings = {{QStringLiteral("business_name"), QStringLiteral("Café Duka")}};
        const PrinterSettings thermal{QStringLiteral("thermal"), QStringLiteral("kovira_test"), QStringLiteral("58"),
                                      QStringLiteral("yes")};
        print.printReceipt(sale(paidBy), settings, thermal);
        const QByteArray expected =
            thermalReceipt(sale(paidBy), settings, thermal) + (pulse ? printers::kDrawerPulse : QByteArray());
        QTRY_COMPARE_WITH_TIMEOUT(contents(m_out).size(), expected.size(), 20000);
        QTest::qWait(pulse ? 0 : 500); // no pulse job follows
        QCOMPARE(contents(m_out), expected);
        QVERIFY(!QFileInfo::exists(QDir(QDir::tempPath()).filePath(QStringLiteral("kovira_escpos.bin"))));

        // A reprint prints the same receipt marked as a copy, and never pulses the drawer.
        QFile::remove(m_out);
        const PrinterSettings again =
            PrintService::forReprint({{QStringLiteral("printer_type"), QStringLiteral("thermal")},
                                      {QStringLiteral("printer_name"), QStringLiteral("kovira_test")},
                                      {QStringLiteral("thermal_paper_width"), QStringLiteral("58")}});
        QVERIFY(again.copy);
        print.printReceipt(sale(), settings, again);
        PrinterSettings copy = thermal;
        copy.copy = true;
        const QByteArray receiptOnly = thermalReceipt(sale(), settings, copy);
        QTRY_COMPARE_WITH_TIMEOUT(contents(m_out).size(), receiptOnly.size(), 20000);
        QTest::qWait(500);
        QCOMPARE(contents(m_out), receiptOnly);
    }

    // Jobs printed at the same moment, to two printers or twice to one, each arrive whole: no
    // shared temporary file, and one job at a time per printer.
    void jobsAtOnceArriveWhole()
    {
        const QString a = m_cups.addQueue(QStringLiteral("kovira_a"));
        const QString b = m_cups.addQueue(QStringLiteral("kovira_b"));
        auto payload = [](char c) -> QByteArray { return QByteArray(48 * 1024, c) + QByteArray("\x1d\x56\x00", 3); };
        const QByteArray x = payload('x'), y = payload('y'), z = payload('z');
        QStringList errors;
        QMutex lock;
        auto print = [&](const QString& queue, const QByteArray& bytes) {
            return QtConcurrent::run([&, queue, bytes] {
                try {
                    printers::printRaw(queue, bytes);
                } catch (const Error& e) {
                    const QMutexLocker hold(&lock);
                    errors << e.message();
                }
            });
        };
        QFuture<void> jobs[] = {print(QStringLiteral("kovira_a"), x), print(QStringLiteral("kovira_b"), y),
                                print(QStringLiteral("kovira_b"), z)};
        for (QFuture<void>& f : jobs)
            f.waitForFinished();
        QVERIFY2(errors.isEmpty(), qPrintable(errors.join(u'\n')));
        QTRY_COMPARE_WITH_TIMEOUT(contents(a).size(), x.size(), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(contents(b).size(), y.size() + z.size(), 20000);
        QCOMPARE(contents(a), x);
        const QByteArray both = contents(b);
        QVERIFY(both == y + z || both == z + y);
    }

    // An empty list of bytes prints nothing and is not a failure; to a printer that is not
    // there it still fails.
    void emptyJob()
    {
        m_cups.addQueue(QStringLiteral("kovira_empty"));
        const CommandResult raw = m_host->host().invoke(
            QStringLiteral("print_raw_escpos"),
            {{QStringLiteral("printerName"), QStringLiteral("kovira_empty")}, {QStringLiteral("data"), QJsonArray{}}});
        QVERIFY2(raw.ok, qPrintable(raw.error));
        QCOMPARE(
            m_host->host()
                .invoke(QStringLiteral("print_raw_escpos"), {{QStringLiteral("printerName"), QStringLiteral("nope")},
                                                             {QStringLiteral("data"), QJsonArray{}}})
                .error,
            QStringLiteral("Could not print to 'nope'."));
    }

    void unknownPrinterFails()
    {
        const CommandResult raw = m_host->host().invoke(
            QStringLiteral("print_raw_escpos"),
            {{QStringLiteral("printerName"), QStringLiteral("nope")}, {QStringLiteral("data"), QJsonArray{27, 64}}});
        QVERIFY(!raw.ok);
        QCOMPARE(raw.error, QStringLiteral("Could not print to 'nope'."));
        const CommandResult drawer = m_host->host().invoke(QStringLiteral("open_cash_drawer"),
                                                           {{QStringLiteral("printerName"), QStringLiteral("nope")}});
        QCOMPARE(drawer.error, QStringLiteral("Cash drawer pulse failed: Could not print to 'nope'."));
        QCOMPARE(m_host->host()
                     .invoke(QStringLiteral("open_cash_drawer"), {{QStringLiteral("printerName"), QStringLiteral("")}})
                     .error,
                 QStringLiteral("No thermal printer configured for cash drawer."));
        QVERIFY(!QFileInfo::exists(QDir(QDir::tempPath()).filePath(QStringLiteral("kovira_escpos.bin"))));
    }

    void cleanupTestCase() { m_host.reset(); }

private:
    TestCups m_cups;
    QString m_out;
    std::unique_ptr<TempHost> m_host;
};

QTEST_GUILESS_MAIN(TestPrintingCups)
#include "tst_printing_cups.moc"
