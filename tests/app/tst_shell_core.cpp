// Guards the shell's shared rules that have no window: money and date formatting, the UTC
// reading of stored timestamps, username and password rules, route resolution behind the
// guard, and the permission check with its cache.
#include "support/fixtures.h"

#include "app/access/navigation.h"
#include "app/access/permissions.h"
#include "app/access/validation.h"
#include "app/common/amounts.h"
#include "app/common/formatters.h"

#include <QRegularExpression>
#include <QTest>

#include <limits>

using namespace kovira;

// Most tests here come in pairs: the function ending in _data fills a table, and Qt Test runs its
// partner once for each row, so a new case is usually just a new row. The formatting, amount and
// validation tests call plain functions with no setup. The route and permission tests each build a
// temporary host and must load the permission cache before anyone but the owner passes a check.
// None of them opens a window.
class TestShellCore : public QObject
{
    Q_OBJECT

private slots:
    void money_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<QString>("expected");
        // The first three rows give no symbol and expect KES, so an empty symbol falls back to it.
        // A missing value and an empty text both print as zero, not as a dash.
        QTest::newRow("zero") << QVariant(0) << ""
                              << "KES 0.00";
        QTest::newRow("missing") << QVariant() << ""
                                 << "KES 0.00";
        QTest::newRow("empty text") << QVariant(QString()) << ""
                                    << "KES 0.00";
        QTest::newRow("two decimals") << QVariant(1234.5) << "KES"
                                      << "KES 1,234.50";
        QTest::newRow("rounded to the cent as stored") << QVariant(86.258) << "KES"
                                                       << "KES 86.26";
        // The double nearest to 1.005 lies slightly below it, so rounding the raw binary value
        // would give 1.00. The expected 1.01 follows the number as a person writes it.
        QTest::newRow("half away from zero") << QVariant(1.005) << "KES"
                                             << "KES 1.01";
        QTest::newRow("millions") << QVariant(1234567.891) << "KES"
                                  << "KES 1,234,567.89";
        // Rounding has to come before grouping: 999.9999 becomes 1000.00 and only then needs a
        // comma.
        QTest::newRow("carry") << QVariant(999.9999) << "KES"
                               << "KES 1,000.00";
        QTest::newRow("dollar") << QVariant(5) << "$"
                                << "$ 5.00";
        // The sign stands with the digits, after the symbol and its space.
        QTest::newRow("negative") << QVariant(-12.5) << "KES"
                                  << "KES -12.50";
        QTest::newRow("numeric text") << QVariant(QStringLiteral("42.1")) << "KES"
                                      << "KES 42.10";
    }
    void money()
    {
        QFETCH(QVariant, value);
        QFETCH(QString, symbol);
        QFETCH(QString, expected);
        QCOMPARE(format::money(value, symbol), expected);
    }

    // Whatever double reaches a formatter comes out as a number a person can read or as "—",
    // never as bytes of memory.
    void extremeNumbersFormatCleanly_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("expected"); // empty: any well-formed amount
        QTest::newRow("1e-300") << 1e-300 << "KES 0.00";
        // A tiny negative amount rounds to zero and must lose its sign, so "-0.00" is not
        // accepted.
        QTest::newRow("-1e-300") << -1e-300 << "KES 0.00";
        QTest::newRow("smallest denormal") << std::numeric_limits<double>::denorm_min() << "KES 0.00";
        QTest::newRow("half a cent") << 0.005 << "KES 0.01";
        QTest::newRow("largest a field takes") << 1e12 << "KES 1,000,000,000,000.00";
        // Doubles of this size are 0.125 apart, so the value held is not exactly the one written.
        // The row therefore leaves the text open and checks only its shape.
        QTest::newRow("just below the mark") << 999999999999999.9 << "";
        // From here on the amount is replaced by a dash: the row above is still printed as a
        // number, 1e15 is not. The sign is dropped with the digits, as the negative rows show.
        QTest::newRow("1e15") << 1e15 << "KES —";
        QTest::newRow("1e70") << 1e70 << "KES —";
        QTest::newRow("-1e70") << -1e70 << "KES —";
        QTest::newRow("largest double") << std::numeric_limits<double>::max() << "KES —";
        QTest::newRow("infinity") << std::numeric_limits<double>::infinity() << "KES —";
        QTest::newRow("minus infinity") << -std::numeric_limits<double>::infinity() << "KES —";
        QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << "KES —";
    }
    void extremeNumbersFormatCleanly()
    {
        QFETCH(double, value);
        QFETCH(QString, expected);
        const QString shown = format::money(value, QStringLiteral("KES"));
        // Accepts either a dash or an amount with commas at each group of three digits and exactly
        // two decimals. It is static, so the pattern is built once for all rows.
        static const QRegularExpression wellFormed(QStringLiteral("^KES (-?\\d{1,3}(,\\d{3})*\\.\\d\\d|—)$"));
        QVERIFY2(wellFormed.match(shown).hasMatch(), qPrintable(shown));
        if (!expected.isEmpty())
            QCOMPARE(shown, expected);
        // The ungrouped formatter gets the same extreme values at each number of places. With 0
        // places no point may remain, and the pattern allows no comma and no exponent.
        for (int places : {0, 1, 2, 3}) {
            const QString plain = format::decimal(value, places, false);
            QVERIFY2(plain == QStringLiteral("—") ||
                         QRegularExpression(QStringLiteral("^-?\\d+(\\.\\d+)?$")).match(plain).hasMatch(),
                     qPrintable(plain));
        }
    }

    // Amounts as people type them: grouping read as thousands, never a silent "1" from "1,000"
    // or "19" from "1e9"; refusals say why.
    void typedAmounts_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("wholeNumber");
        QTest::addColumn<QVariant>("value"); // invalid: refused
        QTest::addColumn<QString>("error");
        // An invalid QVariant marks a refused input. It differs from a valid 0.0, which would mean
        // that zero was read.
        const QVariant none;
        QTest::newRow("comma thousands") << "1,000" << false << QVariant(1000.0) << "";
        QTest::newRow("blank thousands") << "1 000" << false << QVariant(1000.0) << "";
        // The no-break space is a different character from the blank above. Both are read as
        // grouping, so an amount pasted with either one works.
        QTest::newRow("no-break blank") << QStringLiteral("12\u00A0345.50") << false << QVariant(12345.5) << "";
        QTest::newRow("cents") << "8.12" << false << QVariant(8.12) << "";
        QTest::newRow("leading point") << ".5" << false << QVariant(0.5) << "";
        // A positive amount under one cent is refused; otherwise it would round to 0.00 without a
        // word.
        QTest::newRow("below a cent") << "0.001" << false << none << "Enter 0 or at least 0.01";
        QTest::newRow("spaces around") << "  250 " << false << QVariant(250.0) << "";
        QTest::newRow("exponent") << "1e9" << false << none << "Enter a number such as 1,000 or 8.12";
        QTest::newRow("letters") << "abc" << false << none << "Enter a number such as 1,000 or 8.12";
        QTest::newRow("number then letters") << "12abc" << false << none << "Enter a number such as 1,000 or 8.12";
        QTest::newRow("second point") << "1.2.3" << false << none << "Enter a number such as 1,000 or 8.12";
        // A comma must be followed by three digits. "1,00" could mean 1.00 or 100, so it is
        // refused and not guessed.
        QTest::newRow("short group") << "1,00" << false << none << "Enter a number such as 1,000 or 8.12";
        QTest::newRow("negative") << "-5" << false << none << "Must be 0 or more";
        QTest::newRow("empty") << "" << false << none << "Enter an amount";
        // The grouping is correct here, so this is refused for its size alone, with its own
        // message.
        QTest::newRow("too large") << "20,712,345,608,400" << false << none << "That number is too large";
        QTest::newRow("fraction of a unit") << "7.9" << true << none << "Enter a whole number";
        QTest::newRow("whole with grouping") << "1,200" << true << QVariant(1200.0) << "";
    }
    void typedAmounts()
    {
        QFETCH(QString, typed);
        QFETCH(bool, wholeNumber);
        QFETCH(QVariant, value);
        QFETCH(QString, error);
        // The first three parts of the rule are the same for each row; only the whole-number flag
        // comes from the table.
        const amounts::Reading r = amounts::read(typed, amounts::Rule{true, 0, false, wholeNumber});
        QCOMPARE(r.error, error);
        // Error and value exclude each other: an accepted row expects an empty error and a value,
        // a refused one a message and no value.
        QCOMPARE(r.value.has_value(), value.isValid());
        if (value.isValid())
            QCOMPARE(*r.value, value.toDouble());
    }

    // Money compares at the cents shown: 7 with 16 % VAT is 8.120000000000001, and 8.12 pays it.
    void moneyComparesInCents()
    {
        const double due = 7 + 7 * (16 / 100.0); // as the totals compute it
        // Guards the example itself. If the sum were not above 8.12, the next check would pass
        // with a plain comparison too and prove nothing.
        QVERIFY(due > 8.12);
        QVERIFY(amounts::covers(8.12, due));
        // One cent short is still short: 811 against 812. The comparison forgives noise below a
        // cent, not a missing cent.
        QVERIFY(!amounts::covers(8.11, due));
        QCOMPARE(amounts::cents(due) - amounts::cents(8.12), 0);
    }

    // Amounts are rounded where they are computed the way the formatters print them, and a
    // share-out never gains or loses a cent.
    void centsAndShares_data()
    {
        QTest::addColumn<double>("amount");
        QTest::addColumn<qint64>("cents");
        QTest::newRow("three decimals") << 86.258 << qint64(8626);
        QTest::newRow("change of three decimals") << 13.742 << qint64(1374);
        QTest::newRow("half typed") << 1.005 << qint64(101);
        // 0.285 times 100 comes out just under 28.5 in binary, so simple rounding would give 28.
        // The expected 29 is the half rounded up as typed.
        QTest::newRow("binary just below") << 0.285 << qint64(29);
        // Halves go away from zero on both sides, so -267.5 cents become -268, not -267.
        QTest::newRow("negative half") << -2.675 << qint64(-268);
        QTest::newRow("product noise") << 7 * 1.16 << qint64(812);
        // Not a number counts as 0 cents, while the formatter shows a dash for it.
        QTest::newRow("not a number") << std::nan("") << qint64(0);
    }
    void centsAndShares()
    {
        QFETCH(double, amount);
        QFETCH(qint64, cents);
        QCOMPARE(amounts::cents(amount), cents);
        // round() has to agree with cents() for each row, so a rounded amount and its count of
        // cents never tell different stories.
        QCOMPARE(amounts::round(amount), amounts::fromCents(cents));

        // 1,000 off 1,500 + 1,500 + 1: the shares follow the weights and add up exactly.
        const QList<qint64> shares = amounts::allocate(100000, {150000, 150000, 100});
        // The weights add up to 300,100. The exact shares are about 49,983.34, 49,983.34 and
        // 33.32; cut to whole cents they give 99,999, and the one cent left over goes to the first
        // share.
        QCOMPARE(shares, (QList<qint64>{49984, 49983, 33}));
        // A negative amount is shared the same way: each gets -2, and the remaining -1 goes to the
        // first, so the sum is -7 again.
        QCOMPARE(amounts::allocate(-7, {1, 1, 1}), (QList<qint64>{-3, -2, -2}));
        // Weights that add up to zero give no proportion to follow. The whole amount then lands on
        // the last share and is not lost.
        QCOMPARE(amounts::allocate(5, {0, 0}), (QList<qint64>{0, 5}));
    }

    // Text without a zone gets a Z, because Qt would otherwise read it as local time. Text that
    // already names its zone, by Z or by an offset, stays as it is, since a second mark would
    // spoil it; an empty text stays empty.
    void utcNormaliser_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("expected");
        QTest::newRow("database text") << "2024-05-01 14:03:22"
                                       << "2024-05-01 14:03:22Z";
        QTest::newRow("already Z") << "2024-05-01T14:03:22.000Z"
                                   << "2024-05-01T14:03:22.000Z";
        QTest::newRow("offset") << "2024-05-01T14:03:22+03:00"
                                << "2024-05-01T14:03:22+03:00";
        QTest::newRow("empty") << ""
                               << "";
    }
    void utcNormaliser()
    {
        QFETCH(QString, stored);
        QFETCH(QString, expected);
        QCOMPARE(format::utc(stored), expected);
    }

    // The expected texts hold only in the time zone named below, so the run has to set it. The
    // date-only form shifts as well: it shows the 15th for a value stored on the 14th.
    void datesShowLocalTime()
    {
        // The tests run in Africa/Nairobi (UTC+3): 22:30 UTC is already the next day.
        QCOMPARE(format::dateTime(QStringLiteral("2026-12-14 22:30:00")), QStringLiteral("15 Dec 2026, 01:30"));
        QCOMPARE(format::date(QStringLiteral("2026-12-14 22:30:00")), QStringLiteral("15 Dec 2026"));
        QCOMPARE(format::dateTime(QString()), QStringLiteral("—"));
        QCOMPARE(format::date(QString()), QStringLiteral("—"));
        // This one takes a plain calendar date, so no zone is applied. The year is left out and
        // the weekday is worked out from the full date.
        QCOMPARE(format::topBarDate(QDate(2026, 12, 15)), QStringLiteral("Tue, 15 Dec"));
    }

    // Normalising only lowers capitals and turns white space into underscores. Other characters,
    // such as a dash or an accented letter, are kept and then refused by the rule, so the user
    // sees what was typed and not a silently changed name.
    void usernameRules_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("normalised");
        QTest::addColumn<bool>("valid");
        QTest::newRow("spaces and capitals") << "John Doe"
                                             << "john_doe" << true;
        QTest::newRow("tab") << "a\tb c"
                             << "a_b_c" << true;
        QTest::newRow("too short") << "ab"
                                   << "ab" << false;
        QTest::newRow("too long") << QString(21, u'a') << QString(21, u'a') << false;
        // Together with the row above this fixes the upper limit: 20 characters pass, 21 do not.
        QTest::newRow("twenty") << QString(20, u'a') << QString(20, u'a') << true;
        QTest::newRow("dash") << "jane-doe"
                              << "jane-doe" << false;
        QTest::newRow("accent") << "josé"
                                << "josé" << false;
    }
    void usernameRules()
    {
        QFETCH(QString, typed);
        QFETCH(QString, normalised);
        QFETCH(bool, valid);
        QCOMPARE(validation::normaliseUsernameInput(typed), normalised);
        // The rule is applied to the normalised form, never to the raw text: "John Doe" is valid
        // only because it has become "john_doe" first.
        QCOMPARE(validation::isValidUsername(normalised), valid);
    }

    // The rows fit one point each for eight characters, twelve characters, a digit, a capital and
    // any other character. "abcdefg1" has two points and is Fair, "Abcdefg1" three and Good,
    // "Abcdefghijk1" four and Strong.
    void passwordStrength_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("label");
        QTest::newRow("empty shows nothing") << ""
                                             << "";
        QTest::newRow("six lower-case") << "abcdef"
                                        << "Weak";
        QTest::newRow("eight lower-case") << "abcdefgh"
                                          << "Weak";
        QTest::newRow("eight with digit") << "abcdefg1"
                                          << "Fair";
        QTest::newRow("eight, digit, capital") << "Abcdefg1"
                                               << "Good";
        QTest::newRow("twelve, digit, capital") << "Abcdefghijk1"
                                                << "Strong";
        // Two characters already reach Fair, one point for the digit and one for the other
        // character. The label therefore says nothing about whether a password is long enough.
        QTest::newRow("non-ASCII letter counts as other") << "ñ1"
                                                          << "Fair";
        QTest::newRow("all five") << "Abcdefghij1!"
                                  << "Strong";
    }
    void passwordStrength()
    {
        QFETCH(QString, password);
        QFETCH(QString, label);
        QCOMPARE(validation::strengthLabel(validation::passwordStrength(password)), label);
    }

    // An empty, unknown or forbidden path ends at "pos" for the roles tried here, not at an error.
    // The rows for /settings and /users name real screens, so there it is the role that turns the
    // user back.
    void routes_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("segment");
        QTest::newRow("bare") << "/"
                              << "cashier"
                              << "pos";
        QTest::newRow("empty") << ""
                               << "owner"
                               << "pos";
        QTest::newRow("unknown") << "/nowhere"
                                 << "owner"
                                 << "pos";
        QTest::newRow("permitted") << "/products"
                                   << "cashier"
                                   << "products";
        // Only the first part of the path chooses the screen; what follows it does not disturb the
        // match.
        QTest::newRow("deeper path") << "/shifts/12"
                                     << "cashier"
                                     << "shifts";
        QTest::newRow("forbidden") << "/settings"
                                   << "cashier"
                                   << "pos";
        QTest::newRow("owner anywhere") << "/backup"
                                        << "owner"
                                        << "backup";
        QTest::newRow("manager no users") << "/users"
                                          << "manager"
                                          << "pos";
    }
    void routes()
    {
        QFETCH(QString, path);
        QFETCH(QString, role);
        QFETCH(QString, segment);
        TempHost t;
        PermissionService& p = t.app().permissions();
        // Without this the cache is empty and the cashier and manager would be refused everywhere,
        // so the rows that expect "products" or "shifts" would fail.
        p.loadCache();
        // The route code is handed the check as a function, so it knows neither the role nor the
        // service. The lambda ties it to the role of the current row.
        QCOMPARE(navigation::resolve(path, [&](const QString& perm) { return p.hasPermission(role, perm); }), segment);
    }

    void permissionChecks()
    {
        TempHost t;
        PermissionService& p = t.app().permissions();
        // Before the cache is loaded the answer is no, so a missing load locks people out and does
        // not let them in.
        QVERIFY(!p.hasPermission(QStringLiteral("cashier"), QStringLiteral("pos:use"))); // not loaded yet
        // The owner passes without a loaded cache and even for a permission that does not exist,
        // so the answer cannot come from the stored grants.
        QVERIFY(p.hasPermission(QStringLiteral("owner"), QStringLiteral("anything:at_all")));
        p.loadCache();
        QVERIFY(p.hasPermission(QStringLiteral("cashier"), QStringLiteral("pos:use")));
        QVERIFY(p.hasPermission(QStringLiteral("cashier"), QStringLiteral("expenses:manage")));
        QVERIFY(!p.hasPermission(QStringLiteral("cashier"), QStringLiteral("inventory:adjust")));
        QVERIFY(!p.hasPermission(QStringLiteral("manager"), QStringLiteral("users:view")));
        // A role without any grants is refused like a missing grant, also after loading.
        QVERIFY(!p.hasPermission(QStringLiteral("auditor"), QStringLiteral("pos:use")));

        // Reduce alone passes the combined check.
        t.db().execute(QStringLiteral("UPDATE role_permissions SET granted = 0 WHERE role = 'manager' AND "
                                      "permission = 'inventory:add_stock'"));
        // The UPDATE above goes straight to the table, past the service, so the cache still holds
        // the old grant until it is loaded again.
        p.loadCache();
        QVERIFY(p.hasPermission(QStringLiteral("manager"), QStringLiteral("inventory:adjust")));
    }

    void savingGrantsWritesEveryRowAndReloads()
    {
        TempHost t;
        const qint64 owner =
            fixtures::addUser(t, {QStringLiteral("owner"), QStringLiteral("Owner"), QStringLiteral("owner")});
        PermissionService& p = t.app().permissions();
        QList<Grant> grants;
        // Builds the complete grid, one grant for each pair of role and permission, with only
        // users:view switched on. The service is given the refusals as well as the grants.
        for (const QString& role : permissions::kEditableRoles)
            for (const PermissionInfo& info : permissions::catalogue())
                grants << Grant{role, QString::fromLatin1(info.key),
                                QLatin1String(info.key) == QLatin1String("users:view")};
        // 48 pins the size of the grid, so a permission or role added to the lists makes this fail
        // and the counts here have to be updated.
        QCOMPARE(grants.size(), 48);
        p.saveGrants(owner, grants);
        // All 48 rows are stored, including those with granted = 0. The sum of 2 below is
        // users:view once per editable role, which makes two roles with 24 permissions each.
        QCOMPARE(t.scalar(QStringLiteral("SELECT COUNT(*) FROM role_permissions")).toLongLong(), 48);
        QCOMPARE(t.scalar(QStringLiteral("SELECT SUM(granted) FROM role_permissions")).toLongLong(), 2);
        // The test never calls loadCache(), and a cache that was not loaded refuses the manager. A
        // yes here shows that saving has loaded the new grants itself.
        QVERIFY(p.hasPermission(QStringLiteral("manager"), QStringLiteral("users:view")));
        QVERIFY(!p.hasPermission(QStringLiteral("manager"), QStringLiteral("pos:use")));
    }
};

// No widget is used, so a QCoreApplication is enough and the test runs without a display.
QTEST_GUILESS_MAIN(TestShellCore)
#include "tst_shell_core.moc"
