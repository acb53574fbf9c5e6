#pragma once

#include <QAbstractListModel>
#include <QStyledItemDelegate>

#include <functional>

namespace kovira {

class PosController;

// The cart's lines for the view: a reset per change (a cart holds a handful of lines, and no
// widget is built per line).
class CartModel : public QAbstractListModel
{
    Q_OBJECT
public:
    explicit CartModel(PosController& controller, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    void refresh();

private:
    PosController& m_controller;
};

// One cart line, painted: name and line total, the unit price, and − quantity + and ✕.
class CartLineDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    enum class Button
    {
        Minus,
        Plus,
        Remove
    };
    enum Role
    {
        NameRole = Qt::UserRole + 1,
        PriceRole,
        QuantityRole,
        LineTotalRole,
        SelectedRole
    };

    CartLineDelegate(std::function<QString(const QVariant&)> money, QObject* parent = nullptr);

    // Where a button sits inside a line's rectangle (tests click there as a cashier would).
    static QRect buttonRect(const QRect& line, Button button);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event,
                     QAbstractItemModel* model,
                     const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

signals:
    void buttonClicked(int line, kovira::CartLineDelegate::Button button);
    // A click on the line outside its buttons.
    void lineClicked(int line);

private:
    std::function<QString(const QVariant&)> m_money;
};

} // namespace kovira
