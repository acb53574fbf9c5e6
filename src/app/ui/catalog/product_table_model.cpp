/*
 * Feeds a table view with products, turning each record into display text, badge tones, tooltips
 * and alignment. The rows arrive through setRows(), which replaces the whole list, and data() then
 * works out every answer on request from the stored record, so nothing formatted is cached. Money
 * goes through the formatter given at construction.
 */
#include "app/ui/catalog/product_table_model.h"

#include "app/ui/widgets/badge_delegate.h"

namespace kovira {

// The formatter must hold a callable, since data() calls it without a check for Cost and Price
// cells.
ProductTableModel::ProductTableModel(std::function<QString(const QVariant&)> money, QObject* parent)
    : QAbstractTableModel(parent), m_money(std::move(money))
{
}

void ProductTableModel::setRows(QList<Product> rows)
{
    // The swap sits between the two reset calls so that views drop indexes, and widgets set on
    // them, that belong to the old rows.
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

int ProductTableModel::rowCount(const QModelIndex& parent) const
{
    // The table is flat: a valid parent is a cell, and cells have no children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

int ProductTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant ProductTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Product& p = m_rows.at(index.row());
    if (role == Qt::DisplayRole) {
        switch (index.column()) {
        case Sku:
            return p.sku;
        case Name:
            return p.is_favorite ? QString(p.name + QStringLiteral("  ★")) : p.name;
        case CategoryColumn:
            return p.category_name.isEmpty() ? QStringLiteral("—") : p.category_name;
        case Cost:
            return m_money(p.cost_price);
        case Price:
            return m_money(p.selling_price);
        case Stock:
            // A tracked product with 12 on hand and the unit kg reads "12 kg"; an untracked one
            // reads "∞ kg".
            return QString((p.track_inventory ? QString::number(p.quantity_on_hand) : QStringLiteral("∞")) + u' ' +
                           p.unit);
        case Status:
            return QStringLiteral("Active");
        // The Actions column has no text; the screen lays button widgets over its cells.
        default:
            return {};
        }
    }
    if (role == BadgeDelegate::kToneRole) {
        if (index.column() == Stock) {
            if (!p.track_inventory)
                return QStringLiteral("grey"); // not counted: never "out"
            if (p.quantity_on_hand == 0)
                return QStringLiteral("red");
            // With tracked stock, 5 is still amber and 6 is green.
            return p.quantity_on_hand <= 5 ? QStringLiteral("amber") : QStringLiteral("green");
        }
        if (index.column() == Status)
            return QStringLiteral("green");
    }
    if (role == Qt::ToolTipRole && index.column() == Name)
        return p.is_favorite ? p.name + QStringLiteral(" — Favorite") : p.name;
    if (role == Qt::TextAlignmentRole && (index.column() == Cost || index.column() == Price))
        return int(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

QVariant ProductTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    // The order must match the Column enum, because the section number is the index here.
    static const QStringList heads = {QStringLiteral("SKU"),    QStringLiteral("Name"),  QStringLiteral("Category"),
                                      QStringLiteral("Cost"),   QStringLiteral("Price"), QStringLiteral("Stock"),
                                      QStringLiteral("Status"), QStringLiteral("")};
    return heads.value(section);
}

} // namespace kovira
