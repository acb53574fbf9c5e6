/*
 * Builds the list of schema migrations, pairing a version and a description with SQL text read
 * from the Qt resources inside the executable. Nothing is run against a database here; the list is
 * handed to the caller.
 */
#include "host/migrations.h"

#include "host/error.h"

#include <QFile>

namespace kovira {

namespace {

QString script(const QString& name)
{
    // The ":/" prefix selects Qt's resource system, not the disk: "schema.sql" is opened as
    // ":/kovira/schema.sql". A name that was not built into the resources fails to open and
    // throws.
    QFile file(QStringLiteral(":/kovira/") + name);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("The schema script %1 is missing from the executable").arg(name));
    return QString::fromUtf8(file.readAll());
}

} // namespace

// Loads the scripts anew on each call. One that cannot be opened throws out of the whole function,
// so a caller gets the complete list or none.
QList<Migration> schemaMigrations()
{
    // Versions run from 1 to 15 without gaps, in list order, so the next migration goes at the end
    // as 16 with its script added to the resources.
    return {
        Migration{1, QStringLiteral("Initial schema - Core POS tables"), script(QStringLiteral("schema.sql"))},
        Migration{2, QStringLiteral("Sign-in attempt limits"), script(QStringLiteral("schema_attempts.sql"))},
        Migration{3, QStringLiteral("Catalogue search and paging indexes"),
                  script(QStringLiteral("schema_search.sql"))},
        Migration{4, QStringLiteral("Report totals and indexes"), script(QStringLiteral("schema_reports.sql"))},
        Migration{5, QStringLiteral("Returns by shift and line, sales counted until voided"),
                  script(QStringLiteral("schema_ledger.sql"))},
        Migration{6, QStringLiteral("PIN digests, cost permission, document sequences"),
                  script(QStringLiteral("schema_access.sql"))},
        Migration{7, QStringLiteral("M-Pesa prompts kept until answered"), script(QStringLiteral("schema_mpesa.sql"))},
        Migration{8, QStringLiteral("Indexes whose plans do not depend on statistics"),
                  script(QStringLiteral("schema_speed.sql"))},
        Migration{9, QStringLiteral("Stock alerts and figures kept as stock changes"),
                  script(QStringLiteral("schema_stock.sql"))},
        Migration{10, QStringLiteral("A sale writes fewer pages"), script(QStringLiteral("schema_writes.sql"))},
        Migration{11, QStringLiteral("Lipa na M-Pesa codes and blind close"),
                  script(QStringLiteral("schema_counter.sql"))},
        Migration{12, QStringLiteral("Refunds by the methods a sale was paid with"),
                  script(QStringLiteral("schema_refunds.sql"))},
        Migration{13, QStringLiteral("VAT classes, prices that include VAT"), script(QStringLiteral("schema_vat.sql"))},
        Migration{14, QStringLiteral("An import writes fewer pages"), script(QStringLiteral("schema_import.sql"))},
        Migration{15, QStringLiteral("Shift takings from the shift index"),
                  script(QStringLiteral("schema_shift_totals.sql"))}};
}

} // namespace kovira
