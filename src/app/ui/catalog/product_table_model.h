#pragma once

#include "app/catalog/catalog_types.h"

#include <QAbstractTableModel>

#include <functional>

namespace kovira {

// The Products screen's table: one page of the loaded list. Nothing per row but data, so a
// catalogue of any size costs only the page shown.
class ProductTableModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column
    {
        Sku,
        Name,
        CategoryColumn,
        Cost,
        Price,
        Stock,
        Status,
        Actions,
        ColumnCount
    };

    explicit ProductTableModel(std::function<QString(const QVariant&)> money, QObject* parent = nullptr);

    void setRows(QList<Product> rows);
    const Product& product(int row) const { return m_rows.at(row); }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    QList<Product> m_rows;
    std::function<QString(const QVariant&)> m_money;
};

} // namespace kovira
