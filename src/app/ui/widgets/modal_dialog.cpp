#include "app/ui/widgets/modal_dialog.h"

#include "app/ui/widgets/overlay_root.h"

#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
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

} // namespace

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
    setGeometry(m_root->rect());
    show();
    m_root->restack();
    placeCard();
    setFocus();
}

void ModalDialog::placeCard()
{
    const int width = qMin(int(m_size), qMax(200, this->width() - 32));
    const int maxHeight = int(height() * 0.9);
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

} // namespace kovira
