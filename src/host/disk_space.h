#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace kovira::diskspace {

struct Reading
{
    qint64 available = 0; // bytes this user may still write
    qint64 total = 0;
};

// Free space on the disk holding `path`; nothing when it cannot be read.
std::optional<Reading> read(const QString& path);

// Low enough to warn before writes fail: under 200 MB, or under 5 % of a small disk.
bool isLow(const Reading& r);

// Replaces the reading (tests); an empty function restores the real one.
void setProbe(std::function<std::optional<Reading>(const QString&)> probe);

} // namespace kovira::diskspace
