#pragma once

#include <QStyledItemDelegate>

namespace kovira {

// Paints a cell's text as a pill (strong text on a pale fill of the same hue) when the model
// gives it a tone under kToneRole: "red", "amber", "green", "grey", "blue", "violet", "indigo". A cell
// whose kBadgesRole holds a list paints one pill per entry, side by side, in that tone.
class BadgeDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    static constexpr int kToneRole = Qt::UserRole + 40;
    static constexpr int kBadgesRole = Qt::UserRole + 41;
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

} // namespace kovira
