#include "app/ui/sales/product_grid.h"

#include <QPainter>
#include <QPainterPath>

namespace kovira {

ProductGridModel::ProductGridModel(QObject* parent) : QAbstractListModel(parent) {}

void ProductGridModel::setProducts(QList<Product> products, bool more)
{
    beginResetModel();
    m_products = std::move(products);
    m_more = more;
    m_fetching = false;
    endResetModel();
}

void ProductGridModel::appendProducts(const QList<Product>& products, bool more)
{
    m_fetching = false;
    m_more = more;
    if (products.isEmpty())
        return;
    const int first = int(m_products.size());
    beginInsertRows({}, first, first + int(products.size()) - 1);
    m_products += products;
    endInsertRows();
}

void ProductGridModel::refreshProducts(const QList<Product>& fresh)
{
    QHash<qint64, const Product*> byId;
    for (const Product& p : fresh)
        byId.insert(p.id, &p);
    for (int row = 0; row < m_products.size(); ++row) {
        if (const Product* p = byId.value(m_products.at(row).id)) {
            m_products[row] = *p;
            emit dataChanged(index(row), index(row));
        }
    }
}

bool ProductGridModel::canFetchMore(const QModelIndex& parent) const
{
    return !parent.isValid() && m_more && !m_fetching;
}

void ProductGridModel::fetchMore(const QModelIndex& parent)
{
    if (!canFetchMore(parent))
        return;
    m_fetching = true;
    emit moreWanted();
}

void ProductGridModel::setCartQuantities(QHash<qint64, qint64> quantities)
{
    m_cart = std::move(quantities);
    if (!m_products.isEmpty())
        emit dataChanged(index(0), index(int(m_products.size()) - 1), {CartQuantityRole});
}

void ProductGridModel::setAllowNegativeStock(bool allow)
{
    m_allowNegative = allow;
}

bool ProductGridModel::isOutOfStock(const Product& p) const
{
    return p.track_inventory && p.quantity_on_hand == 0 && !m_allowNegative;
}

int ProductGridModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_products.size());
}

QVariant ProductGridModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_products.size())
        return {};
    const Product& p = m_products.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return p.name;
    case ProductRole:
        return QVariant::fromValue(p);
    case CartQuantityRole:
        return m_cart.value(p.id);
    case OutOfStockRole:
        return isOutOfStock(p);
    default:
        return {};
    }
}

ProductCardDelegate::ProductCardDelegate(std::function<QString(const QVariant&)> money, QObject* parent)
    : QStyledItemDelegate(parent), m_money(std::move(money))
{
}

QSize ProductCardDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const
{
    return {158, 132};
}

void ProductCardDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const Product p = index.data(ProductGridModel::ProductRole).value<Product>();
    const bool out = index.data(ProductGridModel::OutOfStockRole).toBool();
    const qint64 inCart = index.data(ProductGridModel::CartQuantityRole).toLongLong();
    const QRectF card = QRectF(option.rect).adjusted(5, 5, -5, -5);

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (out)
        painter->setOpacity(0.45);
    QPainterPath path;
    path.addRoundedRect(card, 10, 10);
    const bool hover = option.state & QStyle::State_MouseOver;
    painter->fillPath(path, QColor(hover && !out ? "#f0fdfa" : "#ffffff"));
    painter->setPen(QPen(QColor(hover && !out ? "#0d9488" : "#e5e7eb"), 1));
    painter->drawPath(path);

    QFont font = option.font;
    font.setPixelSize(24);
    painter->setFont(font);
    painter->setPen(QColor("#111827"));
    const QString icon = p.hasCategoryRow && !p.category_icon.isEmpty() ? p.category_icon : QStringLiteral("📦");
    painter->drawText(QRectF(card.left() + 10, card.top() + 8, 40, 32), Qt::AlignLeft | Qt::AlignVCenter, icon);

    font.setPixelSize(13);
    font.setBold(true);
    painter->setFont(font);
    const QRectF nameRect(card.left() + 10, card.top() + 42, card.width() - 20, 36);
    painter->drawText(nameRect, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop,
                      QFontMetrics(font).elidedText(p.name, Qt::ElideRight, int(nameRect.width() * 2 - 10)));
    painter->setPen(QColor("#0f766e"));
    painter->drawText(QRectF(card.left() + 10, card.bottom() - 44, card.width() - 20, 18), Qt::AlignLeft,
                      m_money(p.selling_price));
    font.setBold(false);
    font.setPixelSize(11);
    painter->setFont(font);
    QString stock;
    if (!p.track_inventory)
        stock = QStringLiteral("∞");
    else if (out)
        stock = QStringLiteral("Out of stock");
    else
        stock = QStringLiteral("%1 %2").arg(p.quantity_on_hand).arg(p.unit);
    painter->setPen(QColor(out ? "#dc2626" : "#6b7280"));
    painter->drawText(QRectF(card.left() + 10, card.bottom() - 24, card.width() - 20, 16), Qt::AlignLeft, stock);

    if (inCart > 0) {
        const QString badge = QStringLiteral("×%1").arg(inCart);
        font.setBold(true);
        painter->setFont(font);
        const qreal w = QFontMetrics(font).horizontalAdvance(badge) + 14;
        const QRectF pill(card.right() - w - 8, card.top() + 8, w, 20);
        painter->setPen(Qt::NoPen);
        painter->setBrush(QColor("#0d9488"));
        painter->drawRoundedRect(pill, 10, 10);
        painter->setPen(Qt::white);
        painter->drawText(pill, Qt::AlignCenter, badge);
    }
    painter->restore();
}

} // namespace kovira
