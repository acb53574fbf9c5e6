#pragma once

#include "app/catalog/catalog_types.h"

#include <QAbstractListModel>
#include <QHash>
#include <QListView>
#include <QPixmap>
#include <QStaticText>
#include <QStyledItemDelegate>

#include <functional>

namespace kovira {

// The POS grid's products: one card per product, painted by the delegate (no widget per card).
// It holds the pages read so far; scrolling near the end asks for the next one (moreWanted),
// which the owner reads off the UI thread and hands to appendProducts.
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

    // A new listing: its first page, and whether more pages follow.
    void setProducts(QList<Product> products, bool more = false);
    void appendProducts(const QList<Product>& products, bool more);
    // Fresh copies of some listed products (stock after a sale): their rows change in place.
    void refreshProducts(const QList<Product>& fresh);
    bool hasMore() const { return m_more; }

    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;
    void setCartQuantities(QHash<qint64, qint64> quantities);
    void setAllowNegativeStock(bool allow);
    const QList<Product>& products() const { return m_products; }
    bool isOutOfStock(const Product& p) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

signals:
    void moreWanted();

private:
    QList<Product> m_products;
    bool m_more = false;
    bool m_fetching = false;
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
    // Text laid out once and drawn many times: the grid repaints every card on each hover, scroll
    // and cart change, and laying out a wrapped, elided name (and shaping a colour emoji) each
    // time was most of a repaint.
    // `width` > 0: wrapped at that width.
    const QStaticText& laidOut(const QString& text, const QFont& font, qreal width) const;
    const QPixmap& iconPixmap(const QString& icon, const QFont& font, qreal dpr) const;
    // The card's rounded ground and border, drawn once per size and state.
    const QPixmap& cardGround(const QSizeF& size, bool hover, qreal dpr) const;

    std::function<QString(const QVariant&)> m_money;
    mutable QHash<QString, QStaticText> m_texts;
    mutable QHash<QString, QPixmap> m_icons;
    mutable QHash<QString, QPixmap> m_grounds;
    mutable QFont m_baseFont;
};

} // namespace kovira

Q_DECLARE_METATYPE(kovira::Product)
