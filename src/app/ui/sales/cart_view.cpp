/*
 * Presents the cart in a list view without a widget per line. CartModel keeps no copy and answers
 * from the controller's cart at the moment it is asked, so a change there must be followed by
 * refresh(). CartLineDelegate paints a row as a card and turns a mouse release into a button or
 * line signal. Painting and hit testing both take their positions from buttonRect(), which keeps
 * the drawn buttons and the clickable areas the same.
 */
#include "app/ui/sales/cart_view.h"

#include "app/sales/pos_controller.h"
#include "app/ui/widgets/widgets.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace kovira {

namespace {

// Height of the card alone; sizeHint() adds the gap, so a row is 68 + 6 = 74 pixels tall.
constexpr int kLineHeight = 68;
constexpr int kGap = 6; // between lines
constexpr int kButton = 28;

} // namespace

CartModel::CartModel(PosController& controller, QObject* parent) : QAbstractListModel(parent), m_controller(controller)
{
}

// The list is flat: a valid parent is a line, and lines have no children.
int CartModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_controller.cart().lines().size());
}

QVariant CartModel::data(const QModelIndex& index, int role) const
{
    const auto& lines = m_controller.cart().lines();
    // Covers an index made before the cart shrank, which could otherwise read past the last line.
    if (!index.isValid() || index.row() >= lines.size())
        return {};
    const CartLine& l = lines.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
    case Qt::ToolTipRole: // the whole name of one cut short
    case CartLineDelegate::NameRole:
        return l.product.name;
    case CartLineDelegate::PriceRole:
        return l.product.selling_price;
    case CartLineDelegate::QuantityRole:
        return l.quantity;
    case CartLineDelegate::LineTotalRole:
        // Price times quantity as a bare number, so 3 at 150 gives 450. The delegate formats it,
        // and the cart's discount plays no part here.
        return l.product.selling_price * double(l.quantity);
    case CartLineDelegate::SelectedRole:
        return index.row() == m_controller.selectedLine();
    default:
        return {};
    }
}

// Nothing happens between the two calls because the data has already changed in the controller;
// the pair just makes the view drop what it knew and ask again.
void CartModel::refresh()
{
    beginResetModel();
    endResetModel();
}

CartLineDelegate::CartLineDelegate(std::function<QString(const QVariant&)> money, QObject* parent)
    : QStyledItemDelegate(parent), m_money(std::move(money))
{
}

// Works from the card's right edge inwards. For a line at 0,0 that is 300 wide and 74 tall, y is
// 67 - 28 - 6 = 33 and right is 291, which puts Remove at x 263, Plus at 223 and Minus at 159. The
// 36 pixels between Minus and Plus, from 187 to 222, are left for the quantity.
QRect CartLineDelegate::buttonRect(const QRect& line, Button button)
{
    const QRect card = line.adjusted(0, 0, 0, -kGap);
    const int y = card.bottom() - kButton - 6;
    const int right = card.right() - 8;
    switch (button) {
    case Button::Remove:
        return {right - kButton, y, kButton, kButton};
    case Button::Plus:
        return {right - kButton - 12 - kButton, y, kButton, kButton};
    case Button::Minus:
        return {right - kButton - 12 - kButton - 36 - kButton, y, kButton, kButton};
    }
    return {};
}

QSize CartLineDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    return {option.rect.width(), kLineHeight + kGap};
}

void CartLineDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The painter is shared with the other rows, so pen, brush, font and hints are restored at the
    // end.
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    const bool selected = index.data(SelectedRole).toBool();
    const QRect card = option.rect.adjusted(0, 0, -1, -kGap);
    QPainterPath path;
    // Half a pixel inwards puts a one-pixel outline on pixel centres, where antialiasing does not
    // smear it over two.
    path.addRoundedRect(QRectF(card).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    p->fillPath(path, QColor(selected ? "#f0fdfa" : "#f9fafb"));
    p->setPen(QPen(QColor(selected ? "#0d9488" : "#e5e7eb"), selected ? 2 : 1));
    p->drawPath(path);

    QFont bold = option.font;
    bold.setWeight(QFont::DemiBold);
    // Measured while the font is DemiBold, the weight the name is drawn in. The metrics keep that
    // weight when the font object is changed to Bold for the total just below.
    const QFontMetrics fmBold(bold);
    const QString total = m_money(index.data(LineTotalRole));
    bold.setWeight(QFont::Bold);
    // The total is measured first because the name gets what is left: in a text row 279 wide, a
    // total of 60 leaves 279 - 60 - 10 = 209 for the name.
    const int totalWidth = QFontMetrics(bold).horizontalAdvance(total);
    const QRect top(card.left() + 10, card.top() + 6, card.width() - 20, fmBold.height());
    p->setFont(bold);
    p->setPen(QColor("#111827"));
    p->drawText(top, Qt::AlignRight | Qt::AlignVCenter, total);
    bold.setWeight(QFont::DemiBold);
    p->setFont(bold);
    // Long names end in "…" before the line total, never over it.
    p->drawText(top.adjusted(0, 0, -totalWidth - 10, 0), Qt::AlignLeft | Qt::AlignVCenter,
                fmBold.elidedText(index.data(NameRole).toString(), Qt::ElideRight, top.width() - totalWidth - 10));

    const QFont small = ui::scaledFont(option.font, 0.9);
    p->setFont(small);
    p->setPen(QColor("#6b7280"));
    const QRect minus = buttonRect(option.rect, Button::Minus);
    // The unit price starts 10 pixels into the card and stops 6 short of Minus, hence the 16;
    // longer text is elided.
    const QRect each(card.left() + 10, minus.top(), minus.left() - card.left() - 16, minus.height());
    p->drawText(each, Qt::AlignLeft | Qt::AlignVCenter,
                QFontMetrics(small).elidedText(m_money(index.data(PriceRole)) + QStringLiteral(" each"), Qt::ElideRight,
                                               each.width()));

    for (const Button b : {Button::Minus, Button::Plus, Button::Remove}) {
        const QRect r = buttonRect(option.rect, b);
        p->setPen(QColor("#d1d5db"));
        p->setBrush(Qt::white);
        p->drawRoundedRect(QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
        p->setPen(QColor(b == Button::Remove ? "#dc2626" : "#111827"));
        p->setFont(option.font);
        p->drawText(r, Qt::AlignCenter,
                    b == Button::Minus  ? QStringLiteral("−")
                    : b == Button::Plus ? QStringLiteral("+")
                                        : QStringLiteral("✕"));
    }
    const QRect minusRect = buttonRect(option.rect, Button::Minus);
    // Fills the gap that buttonRect() leaves between Minus and Plus; the 36 here and the 36 there
    // must change together.
    const QRect qty(minusRect.right() + 1, minusRect.top(), 36, minusRect.height());
    QFont qf = option.font;
    qf.setWeight(QFont::DemiBold);
    p->setFont(qf);
    p->setPen(QColor("#111827"));
    p->drawText(qty, Qt::AlignCenter, QString::number(index.data(QuantityRole).toLongLong()));
    p->restore();
}

bool CartLineDelegate::editorEvent(QEvent* event,
                                   QAbstractItemModel* model,
                                   const QStyleOptionViewItem& option,
                                   const QModelIndex& index)
{
    // Acts on the release. The buttons are tried first, so a click on one of them does not also
    // report a click on the line, and returning true marks the event as handled.
    if (event->type() == QEvent::MouseButtonRelease) {
        const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
        for (const Button b : {Button::Minus, Button::Plus, Button::Remove})
            if (buttonRect(option.rect, b).contains(at)) {
                emit buttonClicked(index.row(), b);
                return true;
            }
        emit lineClicked(index.row());
        return true;
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

} // namespace kovira
