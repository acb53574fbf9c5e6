#pragma once

#include "app/catalog/catalog_types.h"

#include <QAbstractListModel>
#include <QHash>
#include <QListView>
#include <QStyledItemDelegate>

#include <functional>

namespace kovira {

// The POS grid's products: one card per product, painted by the delegate (no widget per card),
// so a catalogue of 100,000 stays fluid.
class ProductGridModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role
    {
        ProductRole = Qt::UserRole + 1,
        CartQuantityRole,
        OutOfStockRole
    };
    explicit ProductGridModel(QObject* parent = nullptr);

    void setProducts(QList<Product> products);
    void setCartQuantities(QHash<qint64, qint64> quantities);
    void setAllowNegativeStock(bool allow);
    const QList<Product>& products() const { return m_products; }
    bool isOutOfStock(const Product& p) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    QList<Product> m_products;
    QHash<qint64, qint64> m_cart;
    bool m_allowNegative = false;
};

class ProductCardDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    ProductCardDelegate(std::function<QString(const QVariant&)> money, QObject* parent = nullptr);
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    std::function<QString(const QVariant&)> m_money;
};

} // namespace kovira

Q_DECLARE_METATYPE(kovira::Product)
