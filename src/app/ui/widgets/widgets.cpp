/*
 * Builds the small widgets and cards that screens are put together from. The object names and
 * dynamic properties set here are what style sheet rules can select by; avatars and swatches carry
 * their own style sheet because their colour varies. New widgets belong to the parent passed in,
 * or to the card or row made here, so a caller that passes no parent must give the widget one or
 * delete it.
 */
#include "app/ui/widgets/widgets.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QStyle>
#include <QVBoxLayout>

namespace kovira::ui {

QLabel* label(const QString& text, const QString& objectName, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    if (!objectName.isEmpty())
        l->setObjectName(objectName);
    l->setWordWrap(true);
    return l;
}

QPushButton* button(const QString& text, const QString& objectName, QWidget* parent)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(objectName);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

void setAvatar(QLabel* avatar, const QString& initials, const QString& color)
{
    // Radius and font follow the label's present width, so its size must be set before this call,
    // as avatar() does. A width of 40 gives radius 20 and a 16 px font; 24 would give 9 px and is
    // raised to 11.
    const int size = avatar->width();
    avatar->setText(initials);
    avatar->setStyleSheet(QStringLiteral("background:%1;color:white;border-radius:%2px;font-weight:600;font-size:%3px;")
                              .arg(color.isEmpty() ? kBrandColor : color)
                              .arg(size / 2)
                              .arg(qMax(11, size * 2 / 5)));
}

QLabel* avatar(const QString& initials, const QString& color, int size, QWidget* parent)
{
    auto* a = new QLabel(parent);
    a->setObjectName(QStringLiteral("avatar"));
    a->setFixedSize(size, size);
    a->setAlignment(Qt::AlignCenter);
    setAvatar(a, initials, color);
    return a;
}

QFont scaledFont(QFont font, double factor)
{
    // A QFont is sized in points or in pixels, and the unit not in use reads as -1. A 13 px font
    // scaled by 1.5 becomes 19.5, rounded to 20; the lower bound of 1 is there because Qt refuses
    // a pixel size of 0.
    if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() * factor);
    else if (font.pixelSize() > 0)
        font.setPixelSize(qMax(1, qRound(font.pixelSize() * factor)));
    return font;
}

QPushButton* colourSwatch(const QString& colour, const QString& objectName, int size, QWidget* parent)
{
    auto* s = new QPushButton(parent);
    s->setObjectName(objectName);
    s->setCheckable(true);
    s->setFixedSize(size, size);
    // A radius of half the size makes the square button round: 28 gives 14.
    s->setStyleSheet(QStringLiteral("QPushButton{background:%1;border-radius:%2px;border:2px solid white;padding:0;"
                                    "min-height:0;}QPushButton:checked{border:3px solid #111827;}")
                         .arg(colour)
                         .arg(size / 2));
    return s;
}

void repolish(QWidget* w)
{
    w->style()->unpolish(w);
    w->style()->polish(w);
}

// `layout` must not be null, unlike the optional outputs of figureCard(). The card is not placed
// in any layout; that is left to the caller.
QFrame* card(QWidget* parent, QVBoxLayout** layout)
{
    auto* c = new QFrame(parent);
    c->setObjectName(QStringLiteral("card"));
    *layout = new QVBoxLayout(c);
    return c;
}

QVBoxLayout* centredCard(QWidget* page, int width, const QString& objectName)
{
    // `page` must not have a layout yet, as Qt does not let a second one replace it.
    auto* outer = new QVBoxLayout(page);
    auto* card = new QFrame(page);
    card->setObjectName(objectName);
    card->setFixedWidth(width);
    // This stretch and the equal one after the card share the spare height, which centres the card
    // vertically.
    outer->addStretch();
    outer->addWidget(card, 0, Qt::AlignHCenter);
    outer->addStretch();
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(32, 28, 32, 28);
    layout->setSpacing(10);
    return layout;
}

void clearLayout(QLayout* layout)
{
    // takeAt() hands over ownership of the item and answers null once the layout is empty.
    // Deleting the item does not delete its widget, hence the separate deleteLater(), which also
    // lets a widget finish handling the signal that led here.
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
}

void fitColumnsToText(QHeaderView* header)
{
    // In this mode Qt sets the widths itself; neither the user nor resizeSection() can change
    // them.
    header->setSectionResizeMode(QHeaderView::ResizeToContents);
    header->setResizeContentsPrecision(60);
}

QWidget* orDivider(QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 4, 0, 4);
    for (int i = 0; i < 2; ++i) {
        auto* line = new QFrame(row);
        line->setFrameShape(QFrame::HLine);
        line->setObjectName(QStringLiteral("dividerLine"));
        layout->addWidget(line, 1);
        // Added after the first line only, so the word stands between the two; both lines stretch
        // equally and the word stays in the middle.
        if (i == 0)
            layout->addWidget(label(QStringLiteral("or"), QStringLiteral("dividerText"), row));
    }
    return row;
}

QLabel* figureCard(QWidget* parent,
                   QHBoxLayout* row,
                   const QString& caption,
                   const QString& name,
                   QLabel** captionOut,
                   const QString& sub,
                   QLabel** subOut)
{
    auto* card = new QFrame(parent);
    card->setObjectName(QStringLiteral("card"));
    auto* l = new QVBoxLayout(card);
    auto* c = label(caption, QStringLiteral("figureCaption"), card);
    if (captionOut)
        *captionOut = c;
    l->addWidget(c);
    // Starts empty; the caller fills in the figure through the returned label.
    auto* value = label(QString(), name, card);
    value->setProperty("figure", true);
    l->addWidget(value);
    auto* under = label(sub, QStringLiteral("pageText"), card);
    if (subOut)
        *subOut = under;
    l->addWidget(under);
    // The same stretch for each card gives the cards of a row equal shares of its spare width.
    row->addWidget(card, 1);
    return value;
}

} // namespace kovira::ui
