#include "app/common/amounts.h"

#include <QRegularExpression>

#include <cmath>

namespace kovira::amounts {

std::optional<double> parse(const QString& typed)
{
    QString text = typed.trimmed();
    // Grouping by blanks: ordinary, no-break and narrow no-break spaces.
    static const QRegularExpression number(
        QStringLiteral("^-?(?:\\d{1,3}(?:[, \\x{00A0}\\x{202F}]\\d{3})+|\\d+)?(?:\\.\\d*)?$"));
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
    if (text.trimmed().isEmpty())
        return {std::nullopt, rule.required ? QStringLiteral("Enter an amount") : QString()};
    const auto value = parse(text);
    if (!value)
        return {std::nullopt, QStringLiteral("Enter a number such as 1,000 or 8.12")};
    if (std::abs(*value) > kLargest)
        return {std::nullopt, QStringLiteral("That number is too large")};
    if (rule.wholeNumber && *value != std::floor(*value))
        return {std::nullopt, QStringLiteral("Enter a whole number")};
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
    return std::llround(amount * 100.0);
}

bool covers(double paid, double due)
{
    return cents(paid) >= cents(due);
}

} // namespace kovira::amounts
