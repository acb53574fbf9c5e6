/*
 * Writes audit entries to activity_logs in three ways and reads them back through a filter. All
 * three writes share one INSERT and one function that builds its values. They differ in thread and
 * transaction: `log` queues the insert on a single-thread pool, `logNow` runs it on the calling
 * thread, and `logWithin` runs it on the caller's database handle inside a savepoint. An Error
 * from the insert goes to the diagnostic log instead of to the caller. The destructor waits for
 * the queue, because queued inserts use this object.
 */
#include "app/audit/audit_service.h"

#include "app/common/day_range.h"
#include "host/diag.h"
#include "host/error.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace kovira {

namespace {

// A missing value becomes a null QVariant, so it stays distinct from an empty string, or from 0 in
// the overload below.
QVariant optional(const std::optional<QString>& v)
{
    return v ? QVariant(*v) : QVariant();
}

QVariant optional(const std::optional<qint64>& v)
{
    return v ? QVariant(*v) : QVariant();
}

QVariant metadataText(const QJsonValue& v)
{
    if (v.isUndefined() || v.isNull())
        return {};
    if (v.isObject())
        return QString::fromUtf8(QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
    if (v.isArray())
        return QString::fromUtf8(QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact));
    // QJsonDocument holds only an object or an array, so a plain value is wrapped in a one-element
    // array and the brackets are cut off again: 5 becomes [5], then 5. Compact output adds no
    // spaces or line end, so dropping one byte at each end is exact.
    const QByteArray wrapped = QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(wrapped.mid(1, wrapped.size() - 2));
}

QString escapeLike(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        // The backslash is escaped too, since it is the escape character itself: "a_b%" becomes
        // "a\_b\%".
        if (c == u'\\' || c == u'%' || c == u'_')
            out.append(u'\\');
        out.append(c);
    }
    return out;
}

} // namespace

AuditService::AuditService(ConnectionAccessor& connection) : m_connection(connection)
{
    m_writer.setMaxThreadCount(1); // entries land in the order they were logged
    // A negative timeout keeps the worker thread alive while idle instead of ending it between
    // entries.
    m_writer.setExpiryTimeout(-1);
}

AuditService::~AuditService()
{
    // Queued tasks hold `this` and reach m_connection through it, so the ConnectionAccessor must
    // also outlive this wait.
    m_writer.waitForDone();
}

namespace {

// The columns and $1 to $8 must keep the order of the list in `entryValues`.
const QString kInsertEntry =
    QStringLiteral("INSERT INTO activity_logs (user_id, action, entity_type, entity_id, description, old_value, "
                   "new_value, metadata) VALUES ($1, $2, $3, $4, $5, $6, $7, $8)");

QVariantList entryValues(const AuditEntry& entry)
{
    return {optional(entry.userId),      entry.action,
            optional(entry.entityType),  optional(entry.entityId),
            optional(entry.description), optional(entry.oldValue),
            optional(entry.newValue),    metadataText(entry.metadata)};
}

} // namespace

void AuditService::logWithin(const Database& db, const AuditEntry& entry)
{
    // `db` must be the handle that holds the caller's open transaction. The savepoint limits a
    // failed insert to itself, so the caller's earlier statements stay intact.
    db.execute(QStringLiteral("SAVEPOINT audit_entry"));
    try {
        db.execute(kInsertEntry, entryValues(entry));
        db.execute(QStringLiteral("RELEASE audit_entry"));
    } catch (const Error& e) {
        diag::err(QStringLiteral("[AuditService] log failed: ") + e.message());
        // Rolling back to a savepoint undoes its work but leaves it open, so the release after it
        // is still needed to remove it.
        db.execute(QStringLiteral("ROLLBACK TO audit_entry"));
        db.execute(QStringLiteral("RELEASE audit_entry"));
    }
}

void AuditService::logNow(const AuditEntry& entry)
{
    try {
        m_connection.get().execute(kInsertEntry, entryValues(entry));
    } catch (const Error& e) {
        diag::err(QStringLiteral("[AuditService] log failed: ") + e.message());
    }
}

void AuditService::log(const AuditEntry& entry)
{
    // The values are built before queuing, so the task owns its copy and the caller may change or
    // destroy `entry` as soon as this returns.
    const QVariantList values = entryValues(entry);
    m_writer.start([this, values] {
        try {
            m_connection.get().execute(kInsertEntry, values);
        } catch (const Error& e) {
            // An exception leaving a pool task would end the program, so std::exception is caught
            // here as well as Error.
            diag::err(QStringLiteral("[AuditService] log failed: ") + e.message());
        } catch (const std::exception& e) {
            diag::err(QStringLiteral("[AuditService] log failed: ") + QString::fromUtf8(e.what()));
        }
    });
}

void AuditService::waitForPendingWrites()
{
    m_writer.waitForDone();
}

QList<AuditLogRecord> AuditService::getLogs(const AuditLogFilter& filter)
{
    QString sql = QStringLiteral("SELECT al.*, u.full_name AS user_name FROM activity_logs al "
                                 "LEFT JOIN users u ON u.id = al.user_id WHERE 1 = 1");
    QVariantList values;
    // Appends a value and returns its placeholder, so number and position always agree. With only
    // `userId` set, the user is $1 and the limit $2.
    auto param = [&values](const QVariant& v) {
        values.append(v);
        return QStringLiteral("$%1").arg(values.size());
    };
    // UTC calendar dates as a range of the stored text, so the date index answers.
    if (!filter.from.isEmpty()) {
        const QDate from = days::parseDate(filter.from, QStringLiteral("From"));
        sql += QStringLiteral(" AND al.created_at >= ") + param(days::utcDates(from, from).from);
    }
    // The upper bound is the end of the `to` day and is compared with "<", so that whole day is
    // included. The same date in both fields selects one full day.
    if (!filter.to.isEmpty()) {
        const QDate to = days::parseDate(filter.to, QStringLiteral("To"));
        sql += QStringLiteral(" AND al.created_at < ") + param(days::utcDates(to, to).to);
    }
    if (filter.userId)
        sql += QStringLiteral(" AND al.user_id = ") + param(*filter.userId);
    if (!filter.action.isEmpty())
        sql += QStringLiteral(" AND al.action LIKE ") + param(QString(escapeLike(filter.action) + u'%')) +
               QStringLiteral(" ESCAPE '\\'");
    if (!filter.entityType.isEmpty())
        sql += QStringLiteral(" AND al.entity_type = ") + param(filter.entityType);
    // The id decides between entries with the same timestamp, which keeps the order, and the cut
    // made by the limit, repeatable.
    sql += QStringLiteral(" ORDER BY al.created_at DESC, al.id DESC LIMIT ") + param(filter.limit);
    const auto optionalText = [](const SqlRow& r, QStringView column) {
        return r.isNull(column) ? std::nullopt : std::optional(r.text(column));
    };
    const auto optionalId = [](const SqlRow& r, QStringView column) {
        return r.isNull(column) ? std::nullopt : std::optional(r.integer(column));
    };
    QList<AuditLogRecord> out;
    for (const SqlRow& r : m_connection.get().read(sql, values))
        out.append(AuditLogRecord{r.integer(u"id"), optionalId(r, u"user_id"), optionalText(r, u"user_name"),
                                  r.text(u"action"), r.text(u"entity_type"), optionalId(r, u"entity_id"),
                                  r.text(u"description"), optionalText(r, u"old_value"), optionalText(r, u"new_value"),
                                  r.text(u"metadata"), r.text(u"created_at")});
    return out;
}

} // namespace kovira
