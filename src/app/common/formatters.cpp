/*
 * Turns amounts and stored timestamps into the text shown to people. Amounts pass from money()
 * through decimal() to roundDecimal(), which rounds on decimal digits, and the sign and grouping
 * are added afterwards. Timestamps pass through utc() and fromStored() to become a moment, then
 * are converted to local time before being written out. Values that cannot be shown come out as a
 * dash.
 */
#include "app/common/formatters.h"

#include <QLocale>
#include <QTimeZone>

#include <charconv>
#include <cmath>

namespace kovira::format {

namespace {

// A fixed locale keeps month and day names in English whatever the system's language is.
const QLocale& enKE()
{
    static const QLocale locale(QLocale::English, QLocale::Kenya);
    return locale;
}

// Rounds a non-negative decimal digit string "intpart.fracpart" to `places` decimals, half
// away from zero, working on the shortest decimal form (so 1.0005 is exactly that, not the
// binary value just below it).
std::pair<QString, QString> roundDecimal(double value, int places)
{
    char buf[512]; // the longest fixed form of a double is 326 characters
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
    if (res.ec != std::errc())
        return {QStringLiteral("0"), QString()};
    QString text = QString::fromLatin1(buf, int(res.ptr - buf));
    const qsizetype dot = text.indexOf(u'.');
    QString intPart = dot < 0 ? text : text.left(dot);
    QString frac = dot < 0 ? QString() : text.mid(dot + 1);
    if (frac.size() > places) {
        const bool up = frac.at(places) >= u'5';
        frac.truncate(places);
        if (up) {
            // Both parts are joined so a carry can run across the decimal point. 9.995 at two
            // places gives "999", which turns to "000", gains a leading 1 and splits into "10" and
            // "00".
            QString digits = intPart + frac;
            qsizetype i = digits.size() - 1;
            while (i >= 0) {
                if (digits.at(i) == u'9') {
                    digits[i] = u'0';
                    --i;
                } else {
                    digits[i] = QChar(digits.at(i).unicode() + 1);
                    break;
                }
            }
            if (i < 0)
                digits.prepend(u'1');
            intPart = digits.left(digits.size() - places);
            frac = digits.right(places);
        }
    }
    return {intPart, frac};
}

QString grouped_(const QString& digits)
{
    QString out;
    const qsizetype n = digits.size();
    for (qsizetype i = 0; i < n; ++i) {
        // A comma goes in wherever the digits still to come are a multiple of three: 1234567
        // becomes 1,234,567.
        if (i > 0 && (n - i) % 3 == 0)
            out.append(u',');
        out.append(digits.at(i));
    }
    return out;
}

} // namespace

QString decimal(double value, int places, bool grouped)
{
    // Nothing a till can hold: a clear mark rather than digits no one can read.
    if (!std::isfinite(value) || std::fabs(value) >= kLargestShown)
        return QStringLiteral("—");
    // The size alone is rounded, because the carry and the grouping expect digits without a minus
    // sign.
    auto [intPart, frac] = roundDecimal(std::fabs(value), places);
    while (frac.size() < places)
        frac.append(u'0');
    QString number = (grouped ? grouped_(intPart) : intPart) + (places > 0 ? QString(u'.' + frac) : QString());
    // The sign is decided after rounding, so -0.001 at two places shows as "0.00" and not "-0.00".
    bool zero = true;
    for (const QChar c : number)
        zero = zero && (c == u'0' || c == u'.' || c == u',');
    if (value < 0 && !zero)
        number.prepend(u'-');
    return number;
}

QString money(double value, const QString& symbol)
{
    const QString sym = symbol.isEmpty() ? QStringLiteral("KES") : symbol;
    return sym + u' ' + decimal(value, 2, true);
}

QString money(const QVariant& value, const QString& symbol)
{
    bool ok = false;
    double v = value.toDouble(&ok);
    // A value that does not convert to a number is shown as zero, not as an error.
    if (!ok)
        v = 0;
    return money(v, symbol);
}

QString utc(const QString& stored)
{
    if (stored.isEmpty())
        return {};
    if (stored.endsWith(u'Z') || stored.contains(u'+'))
        return stored;
    // Stored text without a zone is UTC; without the mark it would be parsed as local time and
    // shown shifted by the zone's offset.
    return stored + u'Z';
}

QDateTime fromStored(const QString& stored)
{
    QString text = utc(stored);
    if (text.isEmpty())
        return {};
    text.replace(u' ', u'T');
    QDateTime dt = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!dt.isValid())
        dt = QDateTime::fromString(text, Qt::ISODate);
    return dt;
}

QString dateTime(const QString& stored)
{
    const QDateTime dt = fromStored(stored);
    if (!dt.isValid())
        return QStringLiteral("—");
    return enKE().toString(dt.toLocalTime(), QStringLiteral("dd MMM yyyy, HH:mm"));
}

QString date(const QString& stored)
{
    const QDateTime dt = fromStored(stored);
    if (!dt.isValid())
        return QStringLiteral("—");
    // The local conversion comes before the date is taken: in a zone three hours ahead, 22:30 UTC
    // on 5 January belongs to 6 January.
    return enKE().toString(dt.toLocalTime().date(), QStringLiteral("dd MMM yyyy"));
}

QString logTime(const QString& stored)
{
    const QDateTime dt = fromStored(stored);
    if (!dt.isValid())
        return QStringLiteral("—");
    return enKE().toString(dt.toLocalTime(), QStringLiteral("dd MMM, HH:mm:ss"));
}

QString topBarDate(const QDate& day)
{
    // The argument is already a calendar day, so no zone conversion applies here.
    return enKE().toString(day, QStringLiteral("ddd, d MMM"));
}

} // namespace kovira::format
