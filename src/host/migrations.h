#pragma once

#include <QList>
#include <QString>

namespace kovira {

struct Migration
{
    qint64 version = 0;
    QString description;
    QString sql;
};

inline constexpr const char* kDatabaseConnection = "sqlite:kovira.db";

// The program's migration list: one entry holding the whole schema script.
QList<Migration> schemaMigrations();

} // namespace kovira
