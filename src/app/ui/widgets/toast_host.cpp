/*
 * Stacks toast labels in a column laid over the root widget, each removed by its own timer. Both
 * show() and showFile() go through add(), which makes the label, starts the timer and shows the
 * host. reposition() then sizes the column and moves it off the widgets named in keepClearOf(). It
 * has to run again whenever the column's content or the parent's size changes.
 */
#include "app/ui/widgets/toast_host.h"

#include "app/ui/widgets/overlay_root.h"
#include "host/clock.h"

#include <QDesktopServices>
#include <QLabel>
#include <QStyle>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

namespace kovira {

ToastHost::ToastHost(OverlayRoot* root) : QWidget(root)
{
    setObjectName(QStringLiteral("toastHost"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(8);
    root->addLayer(this, OverlayRoot::Layer::Toast);
    hide();
}

void ToastHost::showFile(const QString& message, const QString& path)
{
    QLabel* toast = add(message, QStringLiteral("success"), 2 * kDurationMs);
    // The text becomes markup here, so the message is escaped below: a "<" or "&" in a file name
    // must show as itself.
    toast->setTextFormat(Qt::RichText);
    toast->setText(QStringLiteral("✓  %1 &nbsp;<a href=\"open\" style=\"color:inherit;font-weight:600\">Open</a>")
                       .arg(message.toHtmlEscaped()));
    toast->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    toast->setProperty("file", path);
    connect(toast, &QLabel::linkActivated, toast, [path] { QDesktopServices::openUrl(QUrl::fromLocalFile(path)); });
    // add() measured the column with the plain text; the new text may need another size.
    reposition();
}

void ToastHost::show(const QString& message, const QString& kind)
{
    add(message, kind, kDurationMs);
}

QLabel* ToastHost::add(const QString& message, const QString& kind, int durationMs)
{
    static const QHash<QString, QString> icons = {{QStringLiteral("success"), QStringLiteral("✓  ")},
                                                  {QStringLiteral("error"), QStringLiteral("⚠  ")},
                                                  {QStringLiteral("warning"), QStringLiteral("")},
                                                  {QStringLiteral("default"), QStringLiteral("")}};
    // An unknown kind falls back to "default", so the "kind" property holds one of the four keys
    // above.
    const QString k = icons.contains(kind) ? kind : QStringLiteral("default");
    auto* toast = new QLabel(icons.value(k) + message, this);
    toast->setObjectName(QStringLiteral("toast"));
    toast->setProperty("kind", k);
    toast->setProperty("message", message);
    toast->setWordWrap(true);
    toast->setMaximumWidth(380);
    toast->ensurePolished(); // the style sheet's padding counts in its size from the start
    m_column->addWidget(toast);
    // Shown now: a label added to a shown column is otherwise shown on the next turn of the
    // event loop, after the column was sized without it (two toasts then shared one's height).
    toast->show();
    clock().after(durationMs, toast, [this, toast] {
        // Taken out of the column first, because deleteLater() leaves the label alive for a while
        // and it would still be counted below.
        m_column->removeWidget(toast);
        toast->deleteLater();
        if (m_column->count() == 0)
            hide();
        reposition();
    });
    // Qualified because show(message, kind) hides the base class's show().
    QWidget::show();
    reposition();
    if (auto* root = qobject_cast<OverlayRoot*>(parentWidget()))
        root->restack();
    return toast;
}

QStringList ToastHost::messages() const
{
    // Reads the "message" property rather than the label's text, which also carries an icon or
    // markup. The order is that of the column, oldest first.
    QStringList out;
    for (int i = 0; i < m_column->count(); ++i)
        if (auto* label = qobject_cast<QLabel*>(m_column->itemAt(i)->widget()))
            out << label->property("message").toString();
    return out;
}

void ToastHost::reposition()
{
    if (!parentWidget())
        return;
    // Applies pending layout changes, so the size hint below includes labels just added or
    // removed.
    m_column->activate();
    QSize s = m_column->totalSizeHint();
    // At least the height the wrapped texts need at this width (a long message takes two lines).
    if (m_column->hasHeightForWidth())
        s.setHeight(qMax(s.height(), m_column->totalHeightForWidth(s.width())));
    const QRect area = parentWidget()->rect();
    // In a 1280 x 720 parent, right() is 1279 and bottom() 719, so a 300 x 40 column starts at x
    // 959, y 659.
    QRect column(area.right() - 20 - s.width(), area.bottom() - 20 - s.height(), s.width(), s.height());
    // Two passes: stepping clear of one widget may bring the column over another.
    for (int pass = 0; pass < 2; ++pass)
        for (const QPointer<QWidget>& w : std::as_const(m_keepClear)) {
            // Hidden widgets and those of another window are skipped but stay listed, so they
            // count again once they show here.
            if (!w || !w->isVisible() || w->window() != parentWidget()->window())
                continue;
            const QRect r(w->mapTo(parentWidget(), QPoint(0, 0)), w->size());
            if (!r.intersects(column))
                continue;
            // In a parent 720 high, a widget over 360 high is passed on its left: with its left
            // edge at 900, the column's right edge goes to 884. A lower one is passed above: with
            // its top at 680, the column's bottom goes to 668.
            if (r.height() > area.height() / 2)
                column.moveRight(r.left() - 16);
            else
                column.moveBottom(r.top() - 12);
        }
    setGeometry(column);
}

void ToastHost::keepClearOf(QWidget* widget)
{
    // Entries turn null when their widget is deleted; they are dropped here so the list does not
    // gather them.
    m_keepClear.removeAll(nullptr);
    if (!m_keepClear.contains(widget))
        m_keepClear.append(widget);
    reposition();
}

} // namespace kovira
