#include "app/ui/widgets/modal_dialog.h"

#include "app/ui/widgets/overlay_root.h"
#include "app/ui/widgets/widgets.h"

#include <QApplication>
#include <QFocusEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace kovira {

namespace {

// A body is never squeezed below its natural height: past the card's limit it scrolls.
class ModalBody : public QWidget
{
public:
    QSize minimumSizeHint() const override { return QSize(QWidget::minimumSizeHint().width(), sizeHint().height()); }
};

// Open dialogs, oldest first.
QList<QPointer<ModalDialog>>& openDialogs()
{
    static QList<QPointer<ModalDialog>> list;
    return list;
}

bool aboveDialogs(const QWidget* w)
{
    for (; w; w = w->parentWidget())
        if (w->property("aboveDialogs").toBool())
            return true;
    return false;
}

// The fields of a dialog a user can Tab to, in focus-chain order.
QList<QWidget*> tabStops(ModalDialog* dialog)
{
    QList<QWidget*> out;
    for (QWidget* w = dialog->nextInFocusChain(); w && w != dialog; w = w->nextInFocusChain())
        if (dialog->isAncestorOf(w) && w->isVisibleTo(dialog) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus))
            out.append(w);
    return out;
}

// Keeps focus and keys inside the dialog on top: a widget behind it that is about to take
// focus hands it back, and a key meant for the screen behind is dropped.
class DialogFocus : public QObject
{
public:
    static void install()
    {
        static DialogFocus* guard = [] {
            auto* g = new DialogFocus(qApp);
            qApp->installEventFilter(g);
            return g;
        }();
        Q_UNUSED(guard);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        if (type != QEvent::FocusIn && type != QEvent::KeyPress)
            return false;
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget)
            return false;
        ModalDialog* top = ModalDialog::topIn(widget->window());
        if (!top || top == widget || top->isAncestorOf(widget) || aboveDialogs(widget))
            return false;
        if (type == QEvent::FocusIn) {
            const QList<QWidget*> stops = tabStops(top);
            const auto reason = static_cast<QFocusEvent*>(event)->reason();
            QWidget* target = stops.isEmpty() ? top : reason == Qt::BacktabFocusReason ? stops.last() : stops.first();
            QMetaObject::invokeMethod(
                target, [target] { target->setFocus(Qt::TabFocusReason); }, Qt::QueuedConnection);
            return false;
        }
        // A key on its way up from a dialog that has just closed or opened another (Enter that
        // completed a payment) is spent: it must not press anything in the dialog now on top.
        for (const QWidget* w = widget; w; w = w->parentWidget())
            if (qobject_cast<const ModalDialog*>(w))
                return false;
        // A key delivered outside the dialog (to the window itself, or a widget behind) is the
        // dialog's: Escape closes it, nothing reaches the screen behind.
        if (m_forwarding)
            return true; // the dialog did not want it either: it ends here
        m_forwarding = true;
        QApplication::sendEvent(top, event);
        m_forwarding = false;
        return true;
    }

private:
    using QObject::QObject;
    bool m_forwarding = false;
};

// An opaque white ground: a change inside the card (a digit typed, a total shown) repaints the
// card's part alone, not the screen under the see-through backdrop as well (20 ms a key).
void paintsItsOwnGround(QWidget* w)
{
    QPalette palette = w->palette();
    palette.setColor(QPalette::Window, Qt::white);
    w->setPalette(palette);
    w->setAutoFillBackground(true);
}

} // namespace

ModalDialog* ModalDialog::topIn(const QWidget* window)
{
    QList<QPointer<ModalDialog>>& list = openDialogs();
    list.removeIf([](const QPointer<ModalDialog>& d) { return d.isNull() || !d->isVisible(); });
    for (qsizetype i = list.size() - 1; i >= 0; --i)
        if (list.at(i)->window() == window)
            return list.at(i);
    return nullptr;
}

bool ModalDialog::isInsideDialog(const QWidget* widget)
{
    for (const QWidget* w = widget; w; w = w->parentWidget())
        if (qobject_cast<const ModalDialog*>(w) && w->isVisible())
            return true;
    return false;
}

ModalDialog::ModalDialog(OverlayRoot* root, const QString& title, Size size) : QWidget(root), m_root(root), m_size(size)
{
    setObjectName(QStringLiteral("modalDialog"));
    setAttribute(Qt::WA_DeleteOnClose);
    setFocusPolicy(Qt::StrongFocus);

    m_card = new QFrame(this);
    m_card->setObjectName(QStringLiteral("modalCard"));
    m_cardLayout = new QVBoxLayout(m_card);
    m_cardLayout->setContentsMargins(0, 0, 0, 0);
    m_cardLayout->setSpacing(0);

    auto* header = new QWidget(m_card);
    m_header = header;
    header->setObjectName(QStringLiteral("modalHeader"));
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(20, 14, 12, 14);
    m_title = new QLabel(title, header);
    m_title->setObjectName(QStringLiteral("modalTitle"));
    auto* close = new QPushButton(QStringLiteral("✕"), header);
    close->setObjectName(QStringLiteral("modalClose"));
    close->setToolTip(QStringLiteral("Close"));
    close->setFlat(true);
    headerLayout->addWidget(m_title, 1);
    headerLayout->addWidget(close);
    m_cardLayout->addWidget(header);

    auto* scroll = new QScrollArea(m_card);
    scroll->setObjectName(QStringLiteral("modalScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    m_body = new ModalBody;
    m_body->setObjectName(QStringLiteral("modalBody"));
    m_bodyLayout = new QVBoxLayout(m_body);
    m_bodyLayout->setContentsMargins(20, 16, 20, 16);
    m_bodyLayout->setSpacing(10);
    paintsItsOwnGround(m_body);
    paintsItsOwnGround(header);
    scroll->setWidget(m_body);
    m_body->installEventFilter(this); // the card follows the body when errors or fields appear
    m_cardLayout->addWidget(scroll, 1);

    connect(close, &QPushButton::clicked, this, &ModalDialog::closeRequested);
    root->addLayer(this, OverlayRoot::Layer::Dialog);
    hide();
}

QHBoxLayout* ModalDialog::footer()
{
    if (!m_footerLayout) {
        m_footer = new QWidget(m_card);
        m_footer->setObjectName(QStringLiteral("modalFooter"));
        paintsItsOwnGround(m_footer);
        m_footerLayout = new QHBoxLayout(m_footer);
        m_footerLayout->setContentsMargins(20, 12, 20, 14);
        m_footerLayout->addStretch();
        m_cardLayout->addWidget(m_footer);
    }
    return m_footerLayout;
}

std::pair<QPushButton*, QPushButton*>
ModalDialog::addButtons(const QString& actionText, const QString& actionName, const char* kind)
{
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    cancel->setProperty("secondary", true);
    auto* action = new QPushButton(actionText, this);
    action->setObjectName(actionName);
    action->setProperty(kind, true);
    footer()->addWidget(cancel);
    footer()->addWidget(action);
    connect(cancel, &QPushButton::clicked, this, &QWidget::close);
    connect(this, &ModalDialog::closeRequested, this, &QWidget::close);
    return {cancel, action};
}

QPushButton* ModalDialog::addDoneButton(const QString& text, const QString& objectName)
{
    auto* done = new QPushButton(text, this);
    done->setObjectName(objectName);
    done->setProperty("primary", true);
    footer()->addWidget(done);
    auto finish = [this] {
        close();
        emit finished();
    };
    connect(done, &QPushButton::clicked, this, finish);
    connect(this, &ModalDialog::closeRequested, this, finish);
    return done;
}

void ModalDialog::setOwner(QObject* owner)
{
    connect(owner, &QObject::destroyed, this, [this] { delete this; });
}

void ModalDialog::setTitle(const QString& title)
{
    m_title->setText(title);
}

void ModalDialog::open()
{
    DialogFocus::install();
    setGeometry(m_root->rect());
    openDialogs().removeAll(QPointer<ModalDialog>(this));
    openDialogs().append(this);
    show();
    m_root->restack();
    placeCard();
    setFocus();
}

void ModalDialog::returnFocusTo(QWidget* widget)
{
    m_returnFocus = widget;
}

void ModalDialog::hideEvent(QHideEvent* event)
{
    openDialogs().removeAll(QPointer<ModalDialog>(this));
    QWidget::hideEvent(event);
    if (QPointer<QWidget> target = m_returnFocus) {
        // Queued: Qt moves focus off a hidden widget only after this event.
        QMetaObject::invokeMethod(
            target,
            [target] {
                if (target && target->isVisible() && target->isEnabled() && !ModalDialog::topIn(target->window()))
                    target->setFocus(Qt::OtherFocusReason);
            },
            Qt::QueuedConnection);
    }
}

void ModalDialog::placeCard()
{
    const int width = qMin(int(m_size), qMax(200, this->width() - 32));
    // A laptop's 720 rows are precious: the card may come within 16 of the edges.
    const int maxHeight = qMax(int(height() * 0.9), height() - 32);
    m_card->setFixedWidth(width);
    const int wanted = m_header->sizeHint().height() + m_body->minimumSizeHint().height() +
                       (m_footer ? m_footer->sizeHint().height() : 0) + 4;
    const int h = qMin(maxHeight, qMax(wanted, 120));
    m_card->setFixedHeight(h);
    m_card->move((this->width() - width) / 2, (height() - h) / 2);
}

void ModalDialog::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeCard();
}

bool ModalDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_body && event->type() == QEvent::LayoutRequest && isVisible())
        QMetaObject::invokeMethod(
            this, [this] { placeCard(); }, Qt::QueuedConnection);
    return QWidget::eventFilter(watched, event);
}

void ModalDialog::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), QColor(15, 23, 42, 115)); // dimmed backdrop
}

void ModalDialog::mousePressEvent(QMouseEvent* event)
{
    if (!m_card->geometry().contains(event->position().toPoint()))
        emit closeRequested();
}

void ModalDialog::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        emit closeRequested();
        return;
    }
    QWidget::keyPressEvent(event);
}

QProgressBar* ModalDialog::addProgress(const QString& hint, const QString& barName, const std::function<void()>& cancel)
{
    bodyLayout()->addWidget(ui::label(hint, QStringLiteral("fieldHint"), body()));
    auto* bar = new QProgressBar(body());
    bar->setObjectName(barName);
    bar->setRange(0, 1000);
    bar->setTextVisible(false);
    bodyLayout()->addWidget(bar);
    auto* button = ui::button(QStringLiteral("Cancel"), QStringLiteral("cancelButton"), this);
    button->setProperty("secondary", true);
    footer()->addWidget(button);
    connect(button, &QPushButton::clicked, this, cancel);
    connect(this, &ModalDialog::closeRequested, this, cancel);
    return bar;
}

} // namespace kovira
