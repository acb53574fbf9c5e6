/*
 * Turns a paged list of products into painted cards: the model holds the rows and cart quantities,
 * and the delegate draws them through the roles that data() answers. A view near its end calls
 * canFetchMore and fetchMore, which emit moreWanted, and setProducts or appendProducts is then the
 * answer that lets the next request through. The delegate keeps laid-out text, icons and card
 * grounds in hashes filled while painting, so a repaint mostly copies finished pieces. Those
 * hashes are mutable members filled from const methods without a lock, so painting belongs on the
 * UI thread.
 */
#include "app/ui/sales/product_grid.h"

#include <QPainter>
#include <QPainterPath>

namespace kovira {

ProductGridModel::ProductGridModel(QObject* parent) : QAbstractListModel(parent) {}

// Replaces the whole listing inside a model reset, so views drop their indexes and scroll state.
// It also clears m_fetching, because a page still on its way for the former listing may never be
// handed over.
void ProductGridModel::setProducts(QList<Product> products, bool more)
{
    beginResetModel();
    m_products = std::move(products);
    m_more = more;
    m_fetching = false;
    endResetModel();
}

// With 120 rows held and 30 arriving, the new rows are announced as 120 to 149. An empty page must
// return before that, since Qt does not accept an insert whose last row lies before its first, but
// it still ends the fetch and records whether more follow.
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

// Matches by id in one pass over the rows: listed products missing from `fresh` stay as they are,
// and fresh ones that are not listed are ignored. The hash points into `fresh`, which is enough
// because it is used only within this call.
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
    // Set before the signal, since a directly connected slot runs inside the emit and the view may
    // ask again while scrolling. Only setProducts and appendProducts clear it, so the owner has to
    // answer with one of them or paging stops.
    m_fetching = true;
    emit moreWanted();
}

// Takes the complete cart, not a change to it: a product absent from the hash reads as 0 and loses
// its badge. Only CartQuantityRole is announced, as the products themselves are unchanged.
void ProductGridModel::setCartQuantities(QHash<qint64, qint64> quantities)
{
    m_cart = std::move(quantities);
    if (!m_products.isEmpty())
        emit dataChanged(index(0), index(int(m_products.size()) - 1), {CartQuantityRole});
}

// Announces no change to the views, so it is best called before rows are shown, as ProductPicker
// does.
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

// Returns a reference into m_texts, good only until the next call, which may insert or clear;
// paint() draws it at once. The key takes the font's pixel size and boldness but not its family,
// so fonts must be sized by setPixelSize, and paint() empties the hash when the base font changes.
const QStaticText& ProductCardDelegate::laidOut(const QString& text, const QFont& font, qreal width) const
{
    const QString key = QString::number(font.pixelSize()) + QLatin1Char(font.bold() ? 'b' : 'r') +
                        QString::number(width) + QLatin1Char('\x1f') + text;
    auto it = m_texts.find(key);
    if (it != m_texts.end())
        return *it;
    if (m_texts.size() > 4000) // a few pages of cards; the rest are laid out again when shown
        m_texts.clear();
    // Wrapped text is first cut to about two lines of that width.
    QStaticText laid(width > 0 ? QFontMetrics(font).elidedText(text, Qt::ElideRight, int(width * 2 - 10)) : text);
    laid.setTextFormat(Qt::PlainText);
    if (width > 0)
        laid.setTextWidth(width);
    laid.prepare(QTransform(), font);
    return *m_texts.insert(key, laid);
}

const QPixmap& ProductCardDelegate::iconPixmap(const QString& icon, const QFont& font, qreal dpr) const
{
    const QString key = QString::number(dpr) + QLatin1Char('\x1f') + icon;
    auto it = m_icons.find(key);
    if (it != m_icons.end())
        return *it;
    const QSize size(40, 32);
    // The pixmap is sized in device pixels, 80 by 64 at a ratio of 2, while drawing below stays in
    // the 40 by 32 logical size.
    QPixmap pixmap(size * dpr);
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    {
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        p.setFont(font);
        p.setPen(QColor("#111827"));
        p.drawText(QRectF(QPointF(0, 0), QSizeF(size)), Qt::AlignLeft | Qt::AlignVCenter, icon);
    }
    return *m_icons.insert(key, pixmap);
}

const QPixmap& ProductCardDelegate::cardGround(const QSizeF& size, bool hover, qreal dpr) const
{
    const QString key = QStringLiteral("%1x%2@%3%4").arg(size.width()).arg(size.height()).arg(dpr).arg(hover);
    auto it = m_grounds.find(key);
    if (it != m_grounds.end())
        return *it;
    // One spare pixel each way leaves room for the right and bottom border, which is centred on
    // the card's edge. A 148 by 122 card at ratio 1.5 is 222 by 183, so the pixmap is 223 by 184.
    QPixmap pixmap((size * dpr).toSize() + QSize(1, 1));
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    {
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(QPointF(0, 0), size), 10, 10);
        p.fillPath(path, QColor(hover ? "#f0fdfa" : "#ffffff"));
        p.setPen(QPen(QColor(hover ? "#0d9488" : "#e5e7eb"), 1));
        p.drawPath(path);
    }
    return *m_grounds.insert(key, pixmap);
}

void ProductCardDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const Product p = index.data(ProductGridModel::ProductRole).value<Product>();
    const bool out = index.data(ProductGridModel::OutOfStockRole).toBool();
    const qint64 inCart = index.data(ProductGridModel::CartQuantityRole).toLongLong();
    // A 158 by 132 cell leaves a card of 148 by 122, so neighbouring cards stand 10 apart although
    // the grid has no spacing. The offsets below rely on that height: the name covers 42 to 78
    // from the top, the price starts at 78 and the stock line at 98.
    const QRectF card = QRectF(option.rect).adjusted(5, 5, -5, -5);

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // Set before anything is drawn, so the whole card fades, badge included, until the final
    // restore().
    if (out)
        painter->setOpacity(0.45);
    const bool hover = option.state & QStyle::State_MouseOver;
    const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    painter->drawPixmap(card.topLeft(), cardGround(card.size(), hover && !out, dpr));

    // Must come before the first iconPixmap or laidOut call, because neither key tells one font
    // family from another. The grounds hold no text and are kept.
    if (option.font != m_baseFont) { // laid out in another font: lay out again
        m_baseFont = option.font;
        m_texts.clear();
        m_icons.clear();
    }
    QFont font = option.font;
    font.setPixelSize(24);
    const QString icon = p.hasCategoryRow && !p.category_icon.isEmpty() ? p.category_icon : QStringLiteral("📦");
    painter->drawPixmap(QPointF(card.left() + 10, card.top() + 8), iconPixmap(icon, font, dpr));

    font.setPixelSize(13);
    font.setBold(true);
    painter->setFont(font);
    painter->setPen(QColor("#111827"));
    const QRectF nameRect(card.left() + 10, card.top() + 42, card.width() - 20, 36);
    painter->save();
    painter->setClipRect(nameRect, Qt::IntersectClip); // two lines, as the card has room for
    painter->drawStaticText(nameRect.topLeft(), laidOut(p.name, font, nameRect.width()));
    painter->restore();
    painter->setPen(QColor("#0f766e"));
    painter->drawStaticText(QPointF(card.left() + 10, card.bottom() - 44), laidOut(m_money(p.selling_price), font, 0));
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
    painter->drawStaticText(QPointF(card.left() + 10, card.bottom() - 24), laidOut(stock, font, 0));

    if (inCart > 0) {
        const QString badge = QStringLiteral("×%1").arg(inCart);
        font.setBold(true);
        painter->setFont(font);
        // The pill grows leftwards from a fixed right margin: 7 of padding on either side of the
        // text, so a badge 20 wide gives a pill of 34.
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
