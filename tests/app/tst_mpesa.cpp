// The M-Pesa relay client: the texts it builds (phone, timestamp, password, amount, payload),
// the configuration check, and the token → prompt → result loop against a relay on 127.0.0.1
// that records what it is sent and answers from a script.
#include "support/test_clock.h"
#include "support/test_http_server.h"

#include "app/payments/relay_client.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>
#include <QTimeZone>

using namespace kovira;

namespace {

// Leaves environment and account_ref at their defaults. The token check in paidAfterTwoPending
// relies on that, since it expects the environment to be sent as "sandbox".
mpesa::Config config(const QString& relay)
{
    mpesa::Config c;
    c.relay_url = relay;
    c.consumer_key = QStringLiteral("key");
    c.consumer_secret = QStringLiteral("secret");
    c.shortcode = QStringLiteral("174379");
    c.passkey = QStringLiteral("passkey");
    return c;
}

// Builds a successful poll answer. Passing std::nullopt leaves the Amount item out altogether,
// which makes the client fall back on the amount it asked for.
TestHttpServer::Answer paid(const QString& receipt, std::optional<double> amount)
{
    // The phone number goes out as a JSON number, yet the tests expect Result::phone as the text
    // "254712345678", so the client has to turn it back without losing digits or using an
    // exponent. Twelve digits do not fit in 32 bits, hence the LL.
    QJsonArray items{
        QJsonObject{{QStringLiteral("Name"), QStringLiteral("MpesaReceiptNumber")}, {QStringLiteral("Value"), receipt}},
        QJsonObject{{QStringLiteral("Name"), QStringLiteral("PhoneNumber")},
                    {QStringLiteral("Value"), 254712345678LL}}};
    if (amount)
        items.append(
            QJsonObject{{QStringLiteral("Name"), QStringLiteral("Amount")}, {QStringLiteral("Value"), *amount}});
    return TestHttpServer::json(
        {{QStringLiteral("ResultCode"), 0},
         {QStringLiteral("ResultDesc"), QStringLiteral("The service request is processed successfully.")},
         {QStringLiteral("CallbackMetadata"), QJsonObject{{QStringLiteral("Item"), items}}}});
}

// Carries no ResultCode, so the client must take it as "ask again" and not as a failure.
TestHttpServer::Answer pending()
{
    return TestHttpServer::json({{QStringLiteral("pending"), true}});
}

// A relay that hands out a token and accepts the prompt; `result` answers each poll.
TestHttpServer::Script relayWith(std::function<TestHttpServer::Answer(int)> result)
{
    // The scripts count on `before` being 0 at the first poll, although the token and prompt
    // requests have already arrived by then; otherwise "before < 2" in paidAfterTwoPending would
    // not give two pending answers.
    return [result](const TestHttpServer::Request& r, int before) {
        if (r.path == QLatin1String("/token"))
            return TestHttpServer::json({{QStringLiteral("access_token"), QStringLiteral("tok-1")}});
        // The slash and the blank in the checkout ID are there to force escaping when the client
        // puts the ID into the poll's path.
        if (r.path == QLatin1String("/stkpush"))
            return TestHttpServer::json({{QStringLiteral("ResponseCode"), QStringLiteral("0")},
                                         {QStringLiteral("CheckoutRequestID"), QStringLiteral("ws_CO/1 2")}});
        // Every path other than the two above lands here, so `result` sees whatever else the
        // client requests.
        return result(before);
    };
}

} // namespace

// Qt Test runs each private slot as a test and calls a slot once per row of the slot with the same
// name plus _data. Tests that talk to a relay build their own server and client, so no payment
// state passes from one to the next.
class TestMpesa : public QObject
{
    Q_OBJECT

private slots:
    // Blanks and a leading plus are dropped and a leading 0 becomes 254. A number with neither 0
    // nor 254 in front is passed on unchanged, not guessed at.
    void phoneNumbers_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("sent");
        QTest::newRow("local with blanks") << "0712 345 678"
                                           << "254712345678";
        QTest::newRow("plus country code") << "+254712345678"
                                           << "254712345678";
        QTest::newRow("country code") << "254712345678"
                                      << "254712345678";
        QTest::newRow("no prefix stays as typed") << "712345678"
                                                  << "712345678";
    }
    void phoneNumbers()
    {
        QFETCH(QString, typed);
        QFETCH(QString, sent);
        QCOMPARE(mpesa::normalisePhone(typed), sent);
        // The field filter works on text still being typed: it drops the letter and the hyphen but
        // keeps digits, blanks and plus signs, wherever they stand. It does not normalise, so the
        // leading 0 survives.
        QCOMPARE(mpesa::phoneFieldText(QStringLiteral("07a12-345 678+")), QStringLiteral("0712345 678+"));
    }

    void promptTexts()
    {
        // Month, day, hour, minute and second all have one digit, so a format that forgets zero
        // padding fails. The system time zone keeps the expected text the same on every machine.
        const QDateTime at(QDate(2026, 3, 5), QTime(9, 4, 7), QTimeZone::systemTimeZone());
        QCOMPARE(mpesa::timestamp(at), QStringLiteral("20260305090407"));
        // The password is the Base64 of shortcode, passkey and timestamp joined in that order with
        // no separator.
        QCOMPARE(mpesa::password(QStringLiteral("174379"), QStringLiteral("pk"), QStringLiteral("20260305090407")),
                 QString::fromLatin1(QByteArray("174379pk20260305090407").toBase64()));
        // Whole shillings only: truncating would turn 115.9984 into 115, and a plain round-up
        // would turn 116.000000001 into 117. Both must give 116, so floating-point noise never
        // costs the customer an extra shilling.
        QCOMPARE(mpesa::promptAmount(115.9984), 116);
        QCOMPARE(mpesa::promptAmount(116.000000001), 116);
        QCOMPARE(mpesa::promptAmount(100), 100);
        mpesa::Config c = config(QStringLiteral("https://relay.example"));
        // Longer than the reference may be: the payload keeps the first 12 characters, "Duka la
        // Mama", and drops the rest.
        c.account_ref = QStringLiteral("Duka la Mama Mboga Ltd");
        const QJsonObject p =
            mpesa::stkPayload(c, QStringLiteral("254712345678"), 115.9984, QStringLiteral("20260305090407"));
        QCOMPARE(p.value(QStringLiteral("AccountReference")).toString(), QStringLiteral("Duka la Mama"));
        QCOMPARE(p.value(QStringLiteral("CallBackURL")).toString(), QStringLiteral("https://relay.example/callback"));
        // isDouble is Qt's test for a JSON number, so an amount sent as the text "116" fails here.
        QVERIFY(p.value(QStringLiteral("Amount")).isDouble());
        QCOMPARE(p.value(QStringLiteral("Amount")).toInt(), 116);
    }

    // `used` is the relay address expected after clean-up. It is compared only for accepted rows,
    // so rejected rows leave it empty.
    void configuration_data()
    {
        QTest::addColumn<QString>("relay");
        QTest::addColumn<QString>("passkey");
        QTest::addColumn<QString>("error"); // empty: accepted
        QTest::addColumn<QString>("used");
        // Shared by the rows with an empty passkey and an empty relay: a missing value gives the
        // same message whichever one it is, while a relay with the wrong scheme gets a message of
        // its own.
        const QString notConfigured = mpesa::kNotConfigured;
        QTest::newRow("https, one trailing slash removed") << "https://relay.example/"
                                                           << "pk"
                                                           << ""
                                                           << "https://relay.example";
        QTest::newRow("http on this computer") << "http://127.0.0.1:8080"
                                               << "pk"
                                               << ""
                                               << "http://127.0.0.1:8080";
        QTest::newRow("empty passkey") << "https://relay.example"
                                       << "" << notConfigured << "";
        QTest::newRow("no relay") << ""
                                  << "pk" << notConfigured << "";
        QTest::newRow("plain http elsewhere")
            << "http://relay.example"
            << "pk"
            << "The M-Pesa relay address must start with https:// (plain http only for a relay on this computer). Go "
               "to Settings → M-Pesa to correct it."
            << "";
    }
    void configuration()
    {
        QFETCH(QString, relay);
        QFETCH(QString, passkey);
        QFETCH(QString, error);
        QFETCH(QString, used);
        const QHash<QString, QString> settings = {{QStringLiteral("mpesa_relay_url"), relay},
                                                  {QStringLiteral("mpesa_consumer_key"), QStringLiteral("k")},
                                                  {QStringLiteral("mpesa_consumer_secret"), QStringLiteral("s")},
                                                  {QStringLiteral("mpesa_shortcode"), QStringLiteral("174379")},
                                                  {QStringLiteral("mpesa_passkey"), passkey},
                                                  {QStringLiteral("mpesa_environment"), QStringLiteral("live")}};
        // A key that is not in the table comes back as an optional holding an empty string, not as
        // std::nullopt. No account reference is set above, so the "Kovira POS" expected below is
        // the default.
        const mpesa::ConfigReading r =
            mpesa::readConfig([&](const QString& key) { return std::optional(settings.value(key)); });
        QCOMPARE(r.error, error);
        // A reading has either a config or an error, never both and never neither.
        QCOMPARE(r.config.has_value(), error.isEmpty());
        if (r.config) {
            QCOMPARE(r.config->relay_url, used);
            QCOMPARE(r.config->environment, QStringLiteral("live"));
            QCOMPARE(r.config->account_ref, QStringLiteral("Kovira POS"));
            QCOMPARE(r.config->callback(), used + QStringLiteral("/callback"));
        }
    }

    // Paid after two "pending": the three requests carry what Daraja needs, field by field.
    void paidAfterTwoPending()
    {
        // Fixes the time so that the prompt's timestamp, and the password made from it, can be
        // compared exactly with a payload built from "20260305090407" below.
        TestClock clock(QDateTime(QDate(2026, 3, 5), QTime(9, 4, 7), QTimeZone::systemTimeZone()));
        TestHttpServer relay(
            relayWith([](int before) { return before < 2 ? pending() : paid(QStringLiteral("QJN2T4XY8"), 116); }));
        // The second argument is the number of polls before giving up, the third the limit for one
        // request in milliseconds.
        RelayClient client(5, 40, 2000);
        // The spies have to exist before requestPayment, or signals sent early would be missed.
        QSignalSpy attempts(&client, &RelayClient::attempt);
        QSignalSpy ok(&client, &RelayClient::succeeded);
        client.requestPayment(config(relay.url()), QStringLiteral("254712345678"), 115.9984);
        QTRY_COMPARE(ok.size(), 1);
        const auto result = ok.first().first().value<mpesa::Result>();
        QCOMPARE(result.receipt, QStringLiteral("QJN2T4XY8"));
        // The amount reported by the relay wins over the 115.9984 that was asked for.
        QCOMPARE(result.amount, 116.0);
        QCOMPARE(result.phone, QStringLiteral("254712345678"));
        QCOMPARE(attempts.size(), 3);
        // One token request, one prompt and three polls; the polls match the three attempt
        // signals.
        QCOMPARE(relay.requests().size(), 5);
        const TestHttpServer::Request& token = relay.requests().at(0);
        QCOMPARE(token.method, QByteArray("POST"));
        // The whole object is compared, so an extra field in the token request fails too. The
        // outer parentheses keep the macro from splitting the braces at their commas.
        QCOMPARE(token.body, (QJsonObject{{QStringLiteral("consumer_key"), QStringLiteral("key")},
                                          {QStringLiteral("consumer_secret"), QStringLiteral("secret")},
                                          {QStringLiteral("environment"), QStringLiteral("sandbox")}}));
        const TestHttpServer::Request& push = relay.requests().at(1);
        QCOMPARE(push.path, QStringLiteral("/stkpush"));
        QCOMPARE(push.body.value(QStringLiteral("access_token")).toString(), QStringLiteral("tok-1"));
        QCOMPARE(push.body.value(QStringLiteral("payload")).toObject(),
                 mpesa::stkPayload(config(relay.url()), QStringLiteral("254712345678"), 115.9984,
                                   QStringLiteral("20260305090407")));
        QCOMPARE(relay.requests().at(2).method, QByteArray("GET"));
        // The ID "ws_CO/1 2" must stay one path segment: the slash becomes %2F and the blank %20.
        QCOMPARE(relay.requests().at(2).path, QStringLiteral("/result/ws_CO%2F1%202"));
    }

    // `stage` is the path, without its slash, at which the relay starts to misbehave. The rows pin
    // the order of preference for the message: the relay's own words first, then a fixed text,
    // with the HTTP status where there is one to show.
    void failures_data()
    {
        QTest::addColumn<QString>("stage");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("error");
        QTest::newRow("token refused") << "token" << 401 << QByteArray("{}") << "Token fetch failed: 401";
        QTest::newRow("token without a token")
            << "token" << 200 << QByteArray(R"({"error":"Bad credentials"})") << "Bad credentials";
        QTest::newRow("token empty") << "token" << 200 << QByteArray("{}") << "No access token returned";
        QTest::newRow("prompt error message")
            << "stkpush" << 400 << QByteArray(R"({"errorMessage":"Invalid PhoneNumber"})") << "Invalid PhoneNumber";
        QTest::newRow("prompt not JSON") << "stkpush" << 502 << QByteArray("<html>Bad gateway</html>")
                                         << "STK push failed (502)";
        // HTTP 200 is not enough for a prompt to count as accepted; ResponseCode must be "0" as
        // well.
        QTest::newRow("prompt rejected") << "stkpush" << 200
                                         << QByteArray(R"({"ResponseCode":"1","ResponseDescription":"Rejected"})")
                                         << "Rejected";
        QTest::newRow("prompt rejected, no words")
            << "stkpush" << 200 << QByteArray(R"({"ResponseCode":"1"})") << "STK push rejected";
        // A ResultCode other than 0 is final and ends the polling at once, unlike a pending
        // answer.
        QTest::newRow("customer cancelled")
            << "result" << 200 << QByteArray(R"({"ResultCode":1032,"ResultDesc":"Request cancelled by user"})")
            << "Request cancelled by user";
        QTest::newRow("failed without words")
            << "result" << 200 << QByteArray(R"({"ResultCode":1})") << "Payment cancelled or failed";
    }
    void failures()
    {
        QFETCH(QString, stage);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, error);
        // The scripted answer at the stage under test; a working relay before it.
        const TestHttpServer::Script working = relayWith([](int) { return pending(); });
        TestHttpServer relay([&](const TestHttpServer::Request& r, int before) {
            // A prefix match, because the poll's path goes on with the checkout ID after
            // "/result".
            return r.path.startsWith(QLatin1Char('/') + stage) ? TestHttpServer::Answer{status, body}
                                                               : working(r, before);
        });
        RelayClient client(5, 40, 2000);
        QSignalSpy failed(&client, &RelayClient::failed);
        client.requestPayment(config(relay.url()), QStringLiteral("254712345678"), 100);
        QTRY_COMPARE(failed.size(), 1);
        QCOMPARE(failed.first().first().toString(), error);
        // "secret" is the consumer secret set by config(), so this checks that it does not leak
        // into text shown to the cashier.
        QVERIFY(!failed.first().first().toString().contains(QStringLiteral("secret")));
        QVERIFY(!client.canCheckAgain()); // only a cancel or a timeout leaves the payment open to doubt
    }

    // Forty "pending" time out; a relay that never answers a poll or sends no JSON counts as a try.
    void timesOut_data()
    {
        QTest::addColumn<int>("kind"); // 0 pending, 1 hangs, 2 not JSON
        QTest::newRow("pending every time") << 0;
        QTest::newRow("a relay that never answers") << 1;
        QTest::newRow("not JSON") << 2;
    }
    void timesOut()
    {
        QFETCH(int, kind);
        TestHttpServer relay(relayWith([kind](int) {
            return kind == 0   ? pending()
                   : kind == 1 ? TestHttpServer::Answer{200, {}, true}
                               : TestHttpServer::Answer{200, "oops"};
        }));
        // Room for a slow machine's first connection; a poll that never answers still ends soon.
        RelayClient client(1, kind == 1 ? 3 : 40, 500);
        QSignalSpy failed(&client, &RelayClient::failed);
        QSignalSpy attempts(&client, &RelayClient::attempt);
        client.requestPayment(config(relay.url()), QStringLiteral("254712345678"), 100);
        // The hanging relay gets 3 polls of at most 500 ms, about 1.5 s. With 40 it could take 20
        // s, as long as this wait.
        QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, 20000);
        QCOMPARE(failed.first().first().toString(),
                 QStringLiteral("Payment timed out. Ask the customer to try again."));
        QCOMPARE(attempts.size(), kind == 1 ? 3 : 40);
    }

    // Each request is limited as a whole: a token answer trickled a byte at a time ends at the
    // limit, not after minutes; a huge result is cut off at the cap and counts as no answer yet.
    void answersAreBounded_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("error");
        QTest::newRow("a trickling token") << "trickle"
                                           << "The M-Pesa relay did not answer within 1 seconds";
        QTest::newRow("an oversized result") << "huge"
                                             << "Payment timed out. Ask the customer to try again.";
    }
    void answersAreBounded()
    {
        QFETCH(QString, kind);
        QFETCH(QString, error);
        TestHttpServer relay([kind](const TestHttpServer::Request& r, int) {
            if (r.path == QLatin1String("/token")) {
                TestHttpServer::Answer a =
                    TestHttpServer::json({{QStringLiteral("access_token"), QStringLiteral("tok-1")}});
                if (kind == QLatin1String("trickle"))
                    a.trickleMs = 200; // never 1 s of silence
                return a;
            }
            if (r.path == QLatin1String("/stkpush"))
                return TestHttpServer::json({{QStringLiteral("ResponseCode"), QStringLiteral("0")},
                                             {QStringLiteral("CheckoutRequestID"), QStringLiteral("ws_CO_B")}});
            // The body says ResultCode 0, so it would count as paid if it were read in full. The
            // 1,048,576 bytes of padding push it over the cap, and the check that `ok` stays empty
            // proves it was dropped.
            return TestHttpServer::bytes("{\"ResultCode\":0,\"pad\":\"" + QByteArray(1 << 20, 'x') + "\"}");
        });
        // Two polls are enough for the oversized case to time out, and the 1000 ms limit is the "1
        // seconds" in the trickle's message.
        RelayClient client(1, 2, 1000);
        QSignalSpy failed(&client, &RelayClient::failed);
        QSignalSpy ok(&client, &RelayClient::succeeded);
        client.requestPayment(config(relay.url()), QStringLiteral("254712345678"), 100);
        // The trickle never ends by itself: only the limit on the whole answer stops it.
        QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, 10000);
        QCOMPARE(failed.first().first().toString(), error);
        QCOMPARE(failed.first().at(1).toBool(), false); // still in doubt, never a refusal
        QCOMPARE(ok.size(), 0);
    }

    // Cancelled while waiting; the customer pays afterwards; "Check again" finds it, once.
    void cancelThenCheckAgain()
    {
        // The relay's script holds this by reference, so flipping it later changes the answer to
        // the next poll.
        bool customerPaid = false;
        TestHttpServer relay(
            relayWith([&](int) { return customerPaid ? paid(QStringLiteral("QJN2T4XY8"), std::nullopt) : pending(); }));
        RelayClient client(5, 40, 2000);
        QSignalSpy failed(&client, &RelayClient::failed);
        QSignalSpy ok(&client, &RelayClient::succeeded);
        // Cancels from inside the signal, before the second poll is sent. That is why the relay
        // counts one /result request although two attempts were announced.
        connect(&client, &RelayClient::attempt, &client, [&](int n) {
            if (n == 2)
                client.cancel();
        });
        client.requestPayment(config(relay.url()), QStringLiteral("254712345678"), 250.5);
        QTRY_COMPARE(failed.size(), 1);
        QCOMPARE(failed.first().first().toString(), QStringLiteral("Payment cancelled by cashier"));
        // Gives a stray poll time to reach the relay before the requests are counted.
        QTest::qWait(50);
        QCOMPARE(relay.count(QStringLiteral("/result")), 1); // the second attempt never asked
        QVERIFY(client.canCheckAgain());
        client.checkAgain();
        // A check that finds nothing reports through failed again but keeps the payment open, so
        // the next checkAgain still works.
        QTRY_COMPARE(failed.size(), 2);
        QCOMPARE(failed.last().first().toString(),
                 QStringLiteral("The customer has not paid yet. Check again in a moment."));
        customerPaid = true;
        client.checkAgain();
        QTRY_COMPARE(ok.size(), 1);
        QCOMPARE(ok.first().first().value<mpesa::Result>().amount, 250.5); // no Amount item: the amount due
        QVERIFY(!client.canCheckAgain());
        // Once the payment is found, another check must do nothing; a second succeeded signal
        // could record the same payment twice.
        client.checkAgain();
        QTest::qWait(50);
        QCOMPARE(ok.size(), 1);
    }
};

// Runs the tests under a QCoreApplication, which supplies the event loop for sockets and timers
// without needing a display.
QTEST_GUILESS_MAIN(TestMpesa)
#include "tst_mpesa.moc"
