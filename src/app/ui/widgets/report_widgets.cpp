/*
 * Small builders that give report screens the same look. Most create a widget under the given
 * parent, name it so it can be found later, and mark it with dynamic properties for styling.
 * Functions that change such a property on an existing widget repolish it afterwards, since the
 * style is not worked out again by itself.
 */
#include "app/ui/widgets/report_widgets.h"

#include "app/ui/widgets/badge_delegate.h"
#include "app/ui/widgets/glyphs.h"
#include "app/ui/widgets/widgets.h"

#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QTableWidget>
#include <QVBoxLayout>

namespace kovira::reports::widgets {

QTableWidget* table(QWidget* parent, const QString& objectName, const QStringList& headers, int stretchColumn)
{
    auto* t = new QTableWidget(0, int(headers.size()), parent);
    t->setObjectName(objectName);
    t->setHorizontalHeaderLabels(headers);
    t->verticalHeader()->hide();
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->setSelectionBehavior(QAbstractItemView::SelectRows);
    t->setSelectionMode(QAbstractItemView::SingleSelection);
    // The view does not take ownership of a delegate, so the table is made its parent to have it
    // deleted along with the table.
    t->setItemDelegate(new BadgeDelegate(t));
    t->setWordWrap(false);
    ui::fitColumnsToText(t->horizontalHeader());
    // Set after the general column sizing so that this one column keeps its own mode; a negative
    // stretchColumn leaves no column singled out.
    if (stretchColumn >= 0)
        t->horizontalHeader()->setSectionResizeMode(stretchColumn, QHeaderView::Stretch);
    t->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return t;
}

// The item has no owner until it is put into a table, which then deletes it. An empty tone leaves
// the role unset rather than storing an empty value.
QTableWidgetItem* item(const QString& text, const QString& tone, const QString& color)
{
    auto* i = new QTableWidgetItem(text);
    if (!tone.isEmpty())
        i->setData(BadgeDelegate::kToneRole, tone);
    if (!color.isEmpty())
        i->setForeground(QColor(color));
    return i;
}

QLabel* notice(QWidget* parent, const QString& objectName, const QString& text)
{
    auto* l = ui::label(text, objectName, parent);
    l->setProperty("reportNotice", true);
    l->setAlignment(Qt::AlignCenter);
    l->setWordWrap(true);
    return l;
}

QWidget* emptyState(QWidget* parent, const QString& emoji, const QString& name, const QString& text)
{
    auto* box = new QWidget(parent);
    auto* l = new QVBoxLayout(box);
    auto* icon = ui::glyphLabel(emoji, 36, QStringLiteral("emptyIcon"), box);
    icon->setAlignment(Qt::AlignCenter);
    l->addWidget(icon);
    // The object name goes to the text label, not to the returned box, so a lookup by `name` finds
    // the message.
    l->addWidget(notice(box, name, text));
    return box;
}

QPushButton* pill(QWidget* parent, QHBoxLayout* row, const QString& objectName, const QString& text)
{
    auto* b = ui::button(text, objectName, parent);
    b->setProperty("pill", true);
    row->addWidget(b);
    return b;
}

void markActive(const QList<QPushButton*>& pills, const QString& activeName)
{
    // Every pill is set, not just the new one, so the previously active one goes out. A name that
    // matches none leaves them all unlit.
    for (QPushButton* b : pills) {
        b->setProperty("active", b->objectName() == activeName);
        ui::repolish(b);
    }
}

QDateEdit* dateField(QWidget* parent, const QString& objectName, const QDate& date)
{
    auto* d = new QDateEdit(date, parent);
    d->setObjectName(objectName);
    d->setCalendarPopup(true);
    d->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    return d;
}

QLabel* tile(QWidget* parent, QHBoxLayout* row, const QString& caption, const QString& name, QLabel** sub)
{
    return ui::figureCard(parent, row, caption, name, nullptr, QString(), sub);
}

QLabel* line(QWidget* parent, QGridLayout* grid, const QString& caption, const QString& name, bool highlighted)
{
    // Read once, before adding anything, so that caption and value share a row. An empty
    // QGridLayout already counts one row, so the first line goes into row 1 and the next into row
    // 2.
    const int r = grid->rowCount();
    auto* c = ui::label(caption, QString(), parent);
    // The value starts out empty; the caller fills it through the returned label.
    auto* v = ui::label(QString(), name, parent);
    v->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    if (highlighted) {
        c->setProperty("reportHighlight", true);
        v->setProperty("reportHighlight", true);
    }
    grid->addWidget(c, r, 0);
    grid->addWidget(v, r, 1);
    return v;
}

QString colourOf(const QString& tone)
{
    if (tone == QLatin1String("success"))
        return kSuccess;
    if (tone == QLatin1String("warning"))
        return kWarning;
    if (tone == QLatin1String("danger"))
        return kDanger;
    if (tone == QLatin1String("info"))
        return kInfo;
    // An unknown or empty tone gives an empty string, which item() takes as "keep the default text
    // colour".
    return {};
}

void setTone(QLabel* label, const QString& tone)
{
    label->setProperty("tone", tone);
    ui::repolish(label);
}

} // namespace kovira::reports::widgets
