#pragma once

#include <QStringList>

#include <optional>

namespace kovira::semver {

// A semantic version: MAJOR.MINOR.PATCH, an optional pre-release ("-beta.2") and build
// metadata ("+abc", ignored when ordering). A leading "v" is allowed.
struct Version
{
    quint64 major = 0;
    quint64 minor = 0;
    quint64 patch = 0;
    QStringList preRelease;
};

std::optional<Version> parse(const QString& text);
// < 0, 0, > 0 as a is lower, equal or higher: 1.0.10 > 1.0.9, 1.0.0-rc.1 < 1.0.0,
// numeric identifiers below alphanumeric ones, a longer pre-release above its prefix.
int compare(const Version& a, const Version& b);
// Both texts must be versions; nullopt otherwise.
std::optional<int> compare(const QString& a, const QString& b);

} // namespace kovira::semver
