/*
 * Keeps texts in one JSON file that is read afresh on each call, so nothing is cached between
 * calls.
 */
#include "host/local_store.h"

#include "host/private_files.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace kovira {

namespace {
QJsonObject readAll(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(f.readAll()).object();
}
} // namespace

LocalStore::LocalStore(QString filePath) : m_filePath(std::move(filePath)) {}

QString LocalStore::item(const QString& key) const
{
    return readAll(m_filePath).value(key).toString();
}

void LocalStore::setItem(const QString& key, const QString& value)
{
    QJsonObject all = readAll(m_filePath);
    all.insert(key, value);
    // QSaveFile writes to a temporary file and commit renames it into place, so a failed write
    // leaves the previous contents as they were.
    QSaveFile f(m_filePath);
    if (f.open(QIODevice::WriteOnly)) {
        f.write(QJsonDocument(all).toJson(QJsonDocument::Compact));
        if (f.commit())
            privatefiles::restrict(m_filePath);
    }
}

} // namespace kovira
