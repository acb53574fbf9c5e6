#include "host/migrations.h"

#include "host/error.h"

#include <QFile>

namespace kovira {

QList<Migration> schemaMigrations()
{
    QFile file(QStringLiteral(":/kovira/schema.sql"));
    if (!file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("The schema script is missing from the executable"));
    return {Migration{1, QStringLiteral("Initial schema - Core POS tables"), QString::fromUtf8(file.readAll())}};
}

} // namespace kovira
