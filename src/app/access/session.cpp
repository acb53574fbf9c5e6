/*
 * Copies a user's display fields into a session snapshot stamped with the current UTC time, turns
 * that snapshot into JSON where a missing avatar colour is null, and shortens names to initials.
 */
#include "app/access/session.h"
#include "app/access/user_service.h"
#include "host/clock.h"

#include <QDateTime>

namespace kovira {

SessionRecord SessionRecord::forUser(const UserRecord& user)
{
    SessionRecord s;
    s.userId = user.id;
    s.username = user.username;
    s.full_name = user.full_name;
    s.role = user.role;
    s.avatar_color = user.avatar_color;
    s.loginAt = clock().now().toUTC().toString(Qt::ISODateWithMs);
    return s;
}

QJsonObject SessionRecord::toJson() const
{
    return QJsonObject{
        {QStringLiteral("userId"), userId},
        {QStringLiteral("username"), username},
        {QStringLiteral("full_name"), full_name},
        {QStringLiteral("role"), role},
        {QStringLiteral("avatar_color"), avatar_color.isEmpty() ? QJsonValue() : QJsonValue(avatar_color)},
        {QStringLiteral("loginAt"), loginAt}};
}

QString initialsOf(const QString& fullName, const QString& fallback)
{
    QString out;
    const QStringList words = fullName.split(u' ', Qt::SkipEmptyParts);
    // "Jane Mary Doe" gives "J", then "JM", and the loop stops before "Doe"; a name that is empty
    // or only spaces has no words and yields the fallback.
    for (const QString& w : words) {
        out += w.left(1).toUpper();
        if (out.size() >= 2)
            break;
    }
    return out.isEmpty() ? fallback : out;
}

} // namespace kovira
