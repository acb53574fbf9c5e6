/*
 * Turns typed text into numbers and does money arithmetic in whole cents. A field's text goes
 * through read(), which calls parse() for the syntax and then applies the field's rule, stopping
 * at the first refusal. Rounding, the paid-against-due comparison and stored amounts all rest on
 * cents(), so they agree on where a half cent falls. allocate() works on cents already and keeps
 * no state.
 */
#include "app/common/amounts.h"

#include <QRegularExpression>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>

namespace kovira::amounts {

std::optional<double> parse(const QString& typed)
{
    QString text = typed.trimmed();
    // Grouping by blanks: ordinary, no-break and narrow no-break spaces.
    static const QRegularExpression number(
        QStringLiteral("^-?(?:\\d{1,3}(?:[, \\x{00A0}\\x{202F}]\\d{3})+|\\d+)?(?:\\.\\d*)?$"));
    // Each part of the pattern is optional, so a lone "-", "." or "-." also matches; those are
    // refused further down, once the grouping is gone.
    if (text.isEmpty() || !number.match(text).hasMatch())
        return std::nullopt;
    text.remove(u',').remove(u' ').remove(QChar(0x00A0)).remove(QChar(0x202F));
    if (text == QLatin1String("-") || text == QLatin1String(".") || text == QLatin1String("-."))
        return std::nullopt;
    bool ok = false;
    const double value = text.toDouble(&ok);
    return ok && std::isfinite(value) ? std::optional(value) : std::nullopt;
}

Reading read(const QString& text, const Rule& rule)
{
    // An optional blank field gives ok() true with no value, so a caller must look at the value
    // before using it.
    if (text.trimmed().isEmpty())
        return {std::nullopt, rule.required ? QStringLiteral("Enter an amount") : QString()};
    const auto value = parse(text);
    if (!value)
        return {std::nullopt, QStringLiteral("Enter a number such as 1,000 or 8.12")};
    if (std::abs(*value) > kLargest)
        return {std::nullopt, QStringLiteral("That number is too large")};
    if (rule.wholeNumber && *value != std::floor(*value))
        return {std::nullopt, QStringLiteral("Enter a whole number")};
    // A smaller amount would round to 0 or to a full cent, so it is refused rather than changed
    // silently.
    if (*value != 0 && std::abs(*value) < 0.01)
        return {std::nullopt, QStringLiteral("Enter 0 or at least 0.01")};
    if (*value < rule.minimum || (rule.aboveMinimum && *value <= rule.minimum)) {
        if (rule.minimum == 0)
            return {std::nullopt,
                    rule.aboveMinimum ? QStringLiteral("Must be more than 0") : QStringLiteral("Must be 0 or more")};
        return {std::nullopt, QStringLiteral("Must be at least %1").arg(rule.minimum)};
    }
    return {value, {}};
}

qint64 cents(double amount)
{
    if (!std::isfinite(amount))
        return 0;
    const double magnitude = std::fabs(amount);
    // The cap of 9e16 becomes 9e18 in cents, just under the 64-bit limit of about 9.22e18, so
    // llround() cannot overflow.
    if (magnitude >= 1e13)
        return std::llround(std::copysign(std::min(magnitude, 9e16), amount) * 100.0); // beyond any till's sums
    // The shortest text that reads back as this double is what people typed and what the
    // formatters print; round that at the cents, not the binary value just below a half.
    char buf[512];
    // Without a precision argument to_chars() writes the shortest digits that read back as the
    // same double. 1.005 gives "1.005": whole 1, fraction 00, third decimal 5, so the result is
    // 101 cents.
    const auto [end, error] = std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::fixed);
    if (error != std::errc())
        return std::llround(amount * 100.0);
    const std::string_view text(buf, std::size_t(end - buf));
    const std::size_t dot = text.find('.');
    qint64 whole = 0;
    for (const char c : text.substr(0, dot))
        whole = whole * 10 + (c - '0');
    qint64 fraction = 0;
    bool up = false;
    if (dot != std::string_view::npos) {
        const std::string_view digits = text.substr(dot + 1);
        for (std::size_t i = 0; i < 2; ++i)
            fraction = fraction * 10 + (i < digits.size() ? digits[i] - '0' : 0);
        up = digits.size() > 2 && digits[2] >= '5';
    } else {
        fraction = 0;
    }
    const qint64 result = whole * 100 + fraction + (up ? 1 : 0);
    // The sign is put back last, so halves round away from zero on both sides: -1.005 gives -101.
    return amount < 0 ? -result : result;
}

double fromCents(qint64 c)
{
    return double(c) / 100.0;
}

double round(double amount)
{
    return fromCents(cents(amount));
}

QList<qint64> allocate(qint64 total, const QList<qint64>& weights)
{
    QList<qint64> shares(weights.size(), 0);
    if (weights.isEmpty())
        return shares;
    qint64 sum = 0;
    // A negative weight counts as zero here and in the loop below; both must agree or the shares
    // would not match the sum.
    for (const qint64 w : weights)
        sum += std::max<qint64>(0, w);
    if (sum == 0) {
        shares.last() = total;
        return shares;
    }
    // Exact integer shares with the remainders kept, so nothing is lost to floating point (a
    // product too large for 64 bits, far beyond any till's sale, is shared in long double).
    QList<std::pair<long double, qsizetype>> remainders;
    qint64 given = 0;
    // Integer division truncates toward zero. 100 over weights 1, 1, 1 gives 33 each with
    // remainder 1, which leaves one cent to hand out.
    for (qsizetype i = 0; i < weights.size(); ++i) {
        const qint64 weight = std::max<qint64>(0, weights.at(i));
        qint64 product = 0;
        if (!__builtin_mul_overflow(total, weight, &product)) {
            shares[i] = product / sum;
            remainders.append({static_cast<long double>(product % sum), i});
        } else {
            using LD = long double;
            const LD exact = static_cast<LD>(total) * static_cast<LD>(weight) / static_cast<LD>(sum);
            shares[i] = static_cast<qint64>(exact);
            remainders.append({(exact - static_cast<LD>(shares[i])) * static_cast<LD>(sum), i});
        }
        given += shares[i];
    }
    // With a negative total the remainders are negative too, so the largest in size sorts first by
    // ascending order. The stable sort keeps equal remainders in their original order.
    std::stable_sort(remainders.begin(), remainders.end(), [total](const auto& a, const auto& b) {
        return total >= 0 ? a.first > b.first : a.first < b.first;
    });
    // Truncation takes less than one cent from each share, so with exact products one pass over
    // the list uses up what is left. In the example above the first share becomes 34.
    qint64 left = total - given;
    for (qsizetype k = 0; left != 0 && k < remainders.size(); ++k) {
        const qint64 step = left > 0 ? 1 : -1;
        shares[remainders.at(k).second] += step;
        left -= step;
    }
    return shares;
}

bool covers(double paid, double due)
{
    return cents(paid) >= cents(due);
}

} // namespace kovira::amounts
