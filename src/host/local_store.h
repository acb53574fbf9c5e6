#pragma once

#include <QString>

namespace kovira {

// The persistent local key/value store: one small JSON object in a file of the data folder.
// Values are texts (callers keep JSON in them, like "kovira_business").
class LocalStore
{
public:
    explicit LocalStore(QString filePath);

    QString item(const QString& key) const; // empty when missing or unreadable
    void setItem(const QString& key, const QString& value);

private:
    QString m_filePath;
};

} // namespace kovira
