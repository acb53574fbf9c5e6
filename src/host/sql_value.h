#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>

namespace kovira {

struct ExecResult
{
    quint64 rowsAffected = 0;
    qint64 lastInsertId = 0;
};

// One result row: values keyed by result column name, in result-column order.
// Values are decoded by the stored value's own type: NULL -> null QVariant, INTEGER -> qint64,
// REAL -> double, TEXT -> QString, BLOB -> list of byte values (QVariantList of int).
class SqlRow
{
public:
    SqlRow() = default;
    SqlRow(std::shared_ptr<const QStringList> columns, QVariantList values)
        : m_columns(std::move(columns)), m_values(std::move(values))
    {
    }

    const QStringList& columns() const;
    const QVariantList& values() const { return m_values; }
    qsizetype size() const { return m_values.size(); }
    bool contains(QStringView column) const { return indexOf(column) >= 0; }

    // A column that is absent reads as null.
    QVariant value(QStringView column) const;
    QVariant operator[](QStringView column) const { return value(column); }
    QString text(QStringView column) const { return value(column).toString(); }
    qint64 integer(QStringView column) const { return value(column).toLongLong(); }
    double number(QStringView column) const { return value(column).toDouble(); }
    bool isNull(QStringView column) const { return value(column).isNull(); }

    QJsonObject toJson() const;
    // Replaces a column's value; an absent column is added at the end.
    void setValue(const QString& column, const QVariant& value);

private:
    qsizetype indexOf(QStringView column) const;

    std::shared_ptr<const QStringList> m_columns;
    QVariantList m_values;
};

using SqlRows = QList<SqlRow>;

// A row read in place, for large results where building a row object per row would cost more
// than the query: typed access by column position, valid only inside the callback.
class SqlCursor
{
public:
    virtual ~SqlCursor() = default;
    virtual int columnCount() const = 0;
    virtual QString columnName(int i) const = 0;
    virtual bool isNull(int i) const = 0;
    virtual qint64 integer(int i) const = 0;
    virtual double real(int i) const = 0;
    virtual QString text(int i) const = 0;
};

} // namespace kovira
