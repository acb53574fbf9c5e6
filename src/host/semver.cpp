/*
 * Parses version texts with one regular expression and puts them in order. Comparing two texts
 * parses both and hands them to the comparison of Version values, which looks at the three
 * numbers, then at whether a pre-release is present, then at its identifiers pair by pair.
 */
#include "host/semver.h"

#include <QRegularExpression>

namespace kovira::semver {

namespace {

bool isNumeric(const QString& id)
{
    for (const QChar c : id)
        if (c < u'0' || c > u'9')
            return false;
    return !id.isEmpty();
}

int compareIdentifiers(const QString& a, const QString& b)
{
    const bool an = isNumeric(a);
    const bool bn = isNumeric(b);
    if (an && bn) {
        // Compared as numbers of any length: the shorter one (no leading zeros) is lower.
        if (a.size() != b.size())
            return a.size() < b.size() ? -1 : 1;
        // Of equal length, so character order is number order: 12 is below 15.
        return a.compare(b);
    }
    if (an != bn)
        return an ? -1 : 1;
    return a.compare(b);
}

} // namespace

std::optional<Version> parse(const QString& text)
{
    // At most 18 digits per number keeps toULongLong from overflowing. Numeric pre-release
    // identifiers have no such limit, so they stay text.
    static const QRegularExpression pattern(QStringLiteral(
        R"(^v?(0|[1-9]\d{0,17})\.(0|[1-9]\d{0,17})\.(0|[1-9]\d{0,17}))"
        R"((?:-((?:0|[1-9]\d*|\d*[A-Za-z-][0-9A-Za-z-]*)(?:\.(?:0|[1-9]\d*|\d*[A-Za-z-][0-9A-Za-z-]*))*))?)"
        R"((?:\+[0-9A-Za-z-]+(?:\.[0-9A-Za-z-]+)*)?$)"));
    const QRegularExpressionMatch m = pattern.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    Version v;
    v.major = m.captured(1).toULongLong();
    v.minor = m.captured(2).toULongLong();
    v.patch = m.captured(3).toULongLong();
    if (m.hasCaptured(4) && !m.captured(4).isEmpty())
        v.preRelease = m.captured(4).split(u'.');
    return v;
}

// beta.2 against beta.11: beta ties, then 2 is shorter than 11 and so lower, where plain text
// order would put it higher.
int compare(const Version& a, const Version& b)
{
    for (auto [x, y] : {std::pair{a.major, b.major}, {a.minor, b.minor}, {a.patch, b.patch}})
        if (x != y)
            return x < y ? -1 : 1;
    // A release is above its own pre-releases.
    if (a.preRelease.isEmpty() != b.preRelease.isEmpty())
        return a.preRelease.isEmpty() ? 1 : -1;
    for (qsizetype i = 0; i < std::min(a.preRelease.size(), b.preRelease.size()); ++i)
        if (const int c = compareIdentifiers(a.preRelease[i], b.preRelease[i]); c != 0)
            return c < 0 ? -1 : 1;
    if (a.preRelease.size() == b.preRelease.size())
        return 0;
    return a.preRelease.size() < b.preRelease.size() ? -1 : 1;
}

std::optional<int> compare(const QString& a, const QString& b)
{
    const auto va = parse(a);
    const auto vb = parse(b);
    if (!va || !vb)
        return std::nullopt;
    return compare(*va, *vb);
}

} // namespace kovira::semver
