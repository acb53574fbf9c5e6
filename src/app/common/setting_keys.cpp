/*
 * Looks a setting up by its stored key and falls back when the row is missing or, for keys flagged
 * emptyIsDefault, empty.
 */
#include "app/common/setting_keys.h"

namespace kovira::settings {

QString Key::text(const Settings& s) const
{
    return textOr(s, QString::fromLatin1(fallback));
}

QString Key::textOr(const Settings& s, const QString& otherwise) const
{
    const auto it = s.constFind(key());
    if (it == s.cend() || (emptyIsDefault && it->isEmpty()))
        return otherwise;
    return *it;
}

} // namespace kovira::settings
