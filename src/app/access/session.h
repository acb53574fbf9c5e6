#pragma once

#include "host/sql_value.h"

#include <QHash>
#include <QJsonObject>
#include <QString>

namespace kovira {

struct UserRecord;

// The signed-in user as every screen sees it; built at sign-in and not refreshed afterwards.
struct SessionRecord
{
    qint64 userId = 0;
    QString username;
    QString full_name;
    QString role;
    QString avatar_color; // empty: none
    QString loginAt;      // ISO 8601 UTC with milliseconds and "Z"

    static SessionRecord forUser(const UserRecord& user);
    QJsonObject toJson() const;
};

// Initials shown in avatars: first letter of each space-separated word, upper-cased, at most two.
QString initialsOf(const QString& fullName, const QString& fallback);

// The per-window key/value store ("kovira_session"); lives as long as the window.
class SessionStore
{
public:
    void setItem(const QString& key, const QString& value) { m_items.insert(key, value); }
    QString item(const QString& key) const { return m_items.value(key); }
    bool contains(const QString& key) const { return m_items.contains(key); }
    void removeItem(const QString& key) { m_items.remove(key); }

private:
    QHash<QString, QString> m_items;
};

inline const QString kSessionKey = QStringLiteral("kovira_session");
inline const QString kBusinessKey = QStringLiteral("kovira_business");
inline const QString kUpdateDismissedKey = QStringLiteral("kovira_update_dismissed");

} // namespace kovira
