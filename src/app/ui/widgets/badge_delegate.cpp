/*
 * Draws toned table cells as rounded pills and leaves cells without a tone to the standard
 * delegate. sizeHint() and paint() take their font and labels from the same two helpers, so the
 * room asked for matches what is drawn; a change to the padding in one has to be carried to the
 * other.
 */
#include "app/ui/widgets/badge_delegate.h"

#include "app/ui/widgets/widgets.h"

#include <QPainter>

namespace kovira {

namespace {

QFont pillFont(const QStyleOptionViewItem& option)
{
    QFont font = option.font;
    font.setBold(true);
    return ui::scaledFont(font, 0.9);
}

// The badge list wins; without one the cell's display text becomes the single pill, so the result
// has at least one entry, possibly an empty string.
QStringList pillLabels(const QModelIndex& index)
{
    QStringList labels = index.data(BadgeDelegate::kBadgesRole).toStringList();
    if (labels.isEmpty())
        labels.append(index.data(Qt::DisplayRole).toString());
    return labels;
}

} // namespace

QSize BadgeDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QSize plain = QStyledItemDelegate::sizeHint(option, index);
    if (index.data(kToneRole).toString().isEmpty())
        return plain;
    const QFontMetrics fm(pillFont(option));
    // Each label gets 16 of padding and 4 of gap, and the 8 completes the margins. Labels 30 and
    // 50 wide ask for 8 + 50 + 70 = 128; paint() starts at 6 and ends the second pill at 122,
    // leaving 6 on the right too.
    int w = 8;
    for (const QString& label : pillLabels(index))
        w += fm.horizontalAdvance(label) + 20;
    return {qMax(plain.width(), w), qMax(plain.height(), fm.height() + 12)};
}

void BadgeDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QString tone = index.data(kToneRole).toString();
    if (tone.isEmpty()) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    static const QHash<QString, std::pair<QColor, QColor>> tones = {
        {QStringLiteral("red"), {QColor("#b91c1c"), QColor("#fee2e2")}},
        {QStringLiteral("amber"), {QColor("#b45309"), QColor("#fef3c7")}},
        {QStringLiteral("green"), {QColor("#15803d"), QColor("#dcfce7")}},
        {QStringLiteral("grey"), {QColor("#4b5563"), QColor("#f3f4f6")}},
        {QStringLiteral("blue"), {QColor("#1d4ed8"), QColor("#dbeafe")}},
        {QStringLiteral("violet"), {QColor("#6d28d9"), QColor("#ede9fe")}},
        {QStringLiteral("indigo"), {QColor("#4338ca"), QColor("#e0e7ff")}},
    };
    // A tone missing from the table is drawn grey.
    const auto [text, fill] = tones.value(tone, tones.value(QStringLiteral("grey")));
    const QStringList labels = pillLabels(index);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QFont font = pillFont(option);
    painter->setFont(font);
    const QFontMetrics fm(font);
    const int h = fm.height() + 6;
    int left = option.rect.left() + 6;
    // Pills that do not fit a narrow column are cut at the cell's edge instead of running into the
    // next cell; restore() lifts the clip for the cells painted after this one.
    painter->setClipRect(option.rect);
    for (const QString& label : labels) {
        const int w = fm.horizontalAdvance(label) + 16;
        const QRect pill(left, option.rect.center().y() - h / 2, w, h);
        painter->setPen(Qt::NoPen);
        painter->setBrush(fill);
        painter->drawRoundedRect(pill, h / 2.0, h / 2.0);
        painter->setPen(text);
        painter->drawText(pill, Qt::AlignCenter, label);
        left += w + 4;
    }
    painter->restore();
}

} // namespace kovira
