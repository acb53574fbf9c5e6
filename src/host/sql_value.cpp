/*
 * Implements result rows that pair a value list with a shared, read-only list of column names,
 * looked up by a linear scan for the exact name.
 */
#include "host/sql_value.h"

#include <QJsonValue>

namespace kovira {

const QStringList& SqlRow::columns() const
{
    static const QStringList empty;
    return m_columns ? *m_columns : empty;
}

qsizetype SqlRow::indexOf(QStringView column) const
{
    if (!m_columns)
        return -1;
    for (qsizetype i = 0; i < m_columns->size(); ++i) {
        if (m_columns->at(i) == column)
            return i;
    }
    return -1;
}

QVariant SqlRow::value(QStringView column) const
{
    const qsizetype i = indexOf(column);
    return i < 0 ? QVariant() : m_values.at(i);
}

void SqlRow::setValue(const QString& column, const QVariant& value)
{
    const qsizetype i = indexOf(column);
    if (i >= 0) {
        m_values[i] = value;
        return;
    }
    // Other rows may share the name list, so it is copied before it grows; name and value are
    // appended together because position links the two lists.
    auto columns = std::make_shared<QStringList>(this->columns());
    columns->append(column);
    m_columns = std::move(columns);
    m_values.append(value);
}

QJsonObject SqlRow::toJson() const
{
    QJsonObject obj;
    for (qsizetype i = 0; i < m_values.size(); ++i)
        obj.insert(columns().at(i), QJsonValue::fromVariant(m_values.at(i)));
    return obj;
}

} // namespace kovira
