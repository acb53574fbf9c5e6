// Guards the native command table and the password commands: bad arguments are refused with
// the documented text before a command body runs, and bcrypt hashes made here verify, differ
// per call, and a malformed hash is an error rather than a quiet "no".
#include "support/temp_host.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QTest>

using namespace kovira;

// Runs commands in two ways: the argument checks go through a bare CommandTable with a stub body,
// and the rest go through invoke() on the Host that a TempHost supplies. Results are judged by the
// ok flag, the error text and the value of a CommandResult. The _data slots pair with the test of
// the same name: Qt Test calls the _data slot first, then the test once for each row. Each run
// builds its own table or TempHost, so no test depends on another having run.
class TestCommands : public QObject
{
    Q_OBJECT

private slots:
    // Each row starts from one good argument set and changes a single key, so a failure points at
    // that argument. An empty error column means the call must succeed.
    void argumentsAreCheckedBeforeTheBody_data()
    {
        QTest::addColumn<QJsonObject>("args");
        QTest::addColumn<QString>("error");
        const QJsonObject good{{QStringLiteral("printerName"), QStringLiteral("EPSON")},
                               {QStringLiteral("data"), QJsonArray{27, 64}}};
        // An Undefined value removes the key, while Null stays in the object as a present key with
        // a null value. The next two rows need that difference.
        auto with = [&](const char* key, QJsonValue v) {
            QJsonObject o = good;
            if (v.isUndefined())
                o.remove(QLatin1String(key));
            else
                o.insert(QLatin1String(key), v);
            return o;
        };
        QTest::newRow("missing key")
            << with("printerName", QJsonValue::Undefined)
            << "invalid args `printerName` for command `print_test`: missing required key printerName";
        QTest::newRow("null value")
            << with("printerName", QJsonValue::Null)
            << "invalid args `printerName` for command `print_test`: missing required key printerName";
        QTest::newRow("number for text")
            << with("printerName", 5) << "invalid args `printerName` for command `print_test`: expected a text value";
        // Elements are counted from 0: in [1, 256] the 1 passes, and 256 is reported as element 1.
        QTest::newRow("byte above 255")
            << with("data", QJsonArray{1, 256})
            << "invalid args `data` for command `print_test`: element 1 is not a byte value "
               "(an integer from 0 to 255)";
        QTest::newRow("negative byte") << with("data", QJsonArray{-1})
                                       << "invalid args `data` for command `print_test`: element 0 is not a byte value "
                                          "(an integer from 0 to 255)";
        QTest::newRow("fraction") << with("data", QJsonArray{1.5})
                                  << "invalid args `data` for command `print_test`: element 0 is not a byte value "
                                     "(an integer from 0 to 255)";
        // A string fails as a whole, so this text names no element.
        QTest::newRow("not a list") << with("data", QStringLiteral("abc"))
                                    << "invalid args `data` for command `print_test`: expected a list of byte values";
        // An empty list passes the check, so a body that takes a byte list has to cope with zero
        // bytes.
        QTest::newRow("empty list is fine") << with("data", QJsonArray{}) << "";
    }
    void argumentsAreCheckedBeforeTheBody()
    {
        QFETCH(QJsonObject, args);
        QFETCH(QString, error);
        CommandTable table;
        bool ran = false;
        table.add(QStringLiteral("print_test"),
                  {{QStringLiteral("printerName"), CommandTable::ArgType::String},
                   {QStringLiteral("data"), CommandTable::ArgType::ByteList}},
                  [&ran](const QJsonObject&) {
                      ran = true;
                      return QJsonValue();
                  });
        const CommandResult r = table.invoke(QStringLiteral("print_test"), args);
        // For a good row the expected error is empty, so ok and ran must both be true. For a bad
        // row both must be false, which shows the refusal came before the body ran.
        QCOMPARE(r.error, error);
        QCOMPARE(r.ok, error.isEmpty());
        QCOMPARE(ran, error.isEmpty());
    }

    void unknownCommand()
    {
        TempHost t;
        const CommandResult r = t.host().invoke(QStringLiteral("format_disk"));
        QVERIFY(!r.ok);
        QCOMPARE(r.error, QStringLiteral("command format_disk not found"));
    }

    void passwordArgumentsAreChecked()
    {
        TempHost t;
        // The password is well formed here, so the error has to name the absent hash.
        QCOMPARE(t.host()
                     .invoke(QStringLiteral("verify_password"), {{QStringLiteral("password"), QStringLiteral("x")}})
                     .error,
                 QStringLiteral("invalid args `hash` for command `verify_password`: missing required key hash"));
        // A boolean is not turned into the text "true"; it is refused like a number.
        QCOMPARE(t.host().invoke(QStringLiteral("hash_password"), {{QStringLiteral("password"), true}}).error,
                 QStringLiteral("invalid args `password` for command `hash_password`: expected a text value"));
    }

    void hashAndVerifyRoundTrip()
    {
        TempHost t;
        const Host& host = t.host();
        // The ñ is outside ASCII, so hashing and verifying must turn the text into the same bytes
        // for the round trip to work.
        const CommandResult a =
            host.invoke(QStringLiteral("hash_password"), {{QStringLiteral("password"), QStringLiteral("s3cret ñ")}});
        const CommandResult b =
            host.invoke(QStringLiteral("hash_password"), {{QStringLiteral("password"), QStringLiteral("s3cret ñ")}});
        QVERIFY2(a.ok && b.ok, qPrintable(a.error + b.error));
        // Seven characters of version and cost are followed by 53 more, 22 of salt and 31 of
        // digest, which gives the 60 of a bcrypt hash. Cost 12 means 2^12 = 4096 rounds per call.
        static const QRegularExpression shape(QStringLiteral("^\\$2b\\$12\\$[./A-Za-z0-9]{53}$"));
        QVERIFY(shape.match(a.value.toString()).hasMatch());
        QVERIFY(a.value.toString() != b.value.toString()); // fresh salt each time

        for (const CommandResult& h : {a, b}) {
            const CommandResult right = host.invoke(QStringLiteral("verify_password"),
                                                    {{QStringLiteral("password"), QStringLiteral("s3cret ñ")},
                                                     {QStringLiteral("hash"), h.value.toString()}});
            QVERIFY(right.ok);
            QCOMPARE(right.value.toBool(), true);
            // Only ñ becomes n. A wrong password is a successful call whose value is false, which
            // is how a caller tells it from an unusable hash.
            const CommandResult wrong = host.invoke(QStringLiteral("verify_password"),
                                                    {{QStringLiteral("password"), QStringLiteral("s3cret n")},
                                                     {QStringLiteral("hash"), h.value.toString()}});
            QVERIFY(wrong.ok);
            QCOMPARE(wrong.value.toBool(), false);
        }
    }

    void verifyAcceptsEveryBcryptVersion_data()
    {
        QTest::addColumn<QString>("version");
        // One salt and digest can serve all four versions because the test password is short plain
        // ASCII; the versions differ in how they treat bytes above 127 and very long input.
        for (const char* v : {"2a", "2b", "2x", "2y"})
            QTest::newRow(v) << QString::fromLatin1(v);
    }
    void verifyAcceptsEveryBcryptVersion()
    {
        QFETCH(QString, version);
        // Cost 4, read from the text.
        const QString hash =
            QStringLiteral("$%1$04$abcdefghijklmnopqrstuujydOTSfIH/d5oUHpsygqV5X9xJLQc6e").arg(version);
        TempHost t;
        const CommandResult r = t.host().invoke(
            QStringLiteral("verify_password"),
            {{QStringLiteral("password"), QStringLiteral("correct horse")}, {QStringLiteral("hash"), hash}});
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(r.value.toBool(), true);
    }

    void malformedHashIsAnError_data()
    {
        QTest::addColumn<QString>("hash");
        QTest::newRow("plain text") << "garbage";
        QTest::newRow("empty") << "";
        // Version, cost and the 22 salt characters are complete here, but the digest is absent.
        QTest::newRow("truncated") << "$2b$12$abcdefghijklmnopqrstuu";
        // Salt and digest match the hash accepted in the test above, so the version letter alone
        // causes the refusal.
        QTest::newRow("unknown version") << "$2c$04$abcdefghijklmnopqrstuujydOTSfIH/d5oUHpsygqV5X9xJLQc6e";
        // Bcrypt costs run from 4 to 31, so 99 has the right two-digit form but no valid meaning.
        QTest::newRow("cost out of range") << "$2b$99$abcdefghijklmnopqrstuujydOTSfIH/d5oUHpsygqV5X9xJLQc6e";
        QTest::newRow("other crypt kind") << "$6$salt$abcdefghijklmnopqrstuujydOTSfIH/d5oUHpsygqV5X9xJLQc6e";
    }
    void malformedHashIsAnError()
    {
        QFETCH(QString, hash);
        TempHost t;
        const CommandResult r =
            t.host().invoke(QStringLiteral("verify_password"),
                            {{QStringLiteral("password"), QStringLiteral("x")}, {QStringLiteral("hash"), hash}});
        QVERIFY(!r.ok);
        QVERIFY2(r.error.startsWith(QStringLiteral("Failed to verify password: ")), qPrintable(r.error));
        // The prefix is 27 characters long with its trailing space, so a longer text must say
        // something after it.
        QVERIFY(r.error.size() > 27); // carries a description
    }
};

// Starts a QCoreApplication, so the test needs no display. The .moc include below is needed
// because the Q_OBJECT class lives in a .cpp file.
QTEST_GUILESS_MAIN(TestCommands)
#include "tst_commands.moc"
