/*
 * Offers an available update and follows its installation. Two inputs feed it: the service's
 * subscription, through onState(), and the callbacks that follow() passes to installUpdate(). Both
 * only change the shared state (offer, phase, progress, error) and then call refresh(), which
 * works out from it what is visible. In Badge mode the banner's widget pointers stay null, so
 * refresh() returns before it reaches them.
 */
#include "app/ui/shell/update_banner.h"

#include "app/access/session.h"
#include "app/ui/widgets/widgets.h"
#include "app_identity.h"
#include "host/clock.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVariantAnimation>
#include <QVBoxLayout>

namespace kovira {

// The update arrows; they turn while something is under way.
class SpinIcon : public QWidget
{
public:
    // A turn of 12 degrees every 40 ms makes a full circle in 30 steps, about 1.2 seconds.
    explicit SpinIcon(QWidget* parent) : QWidget(parent), m_timer(new QTimer(this))
    {
        setFixedSize(20, 20);
        m_timer->setInterval(40);
        connect(m_timer, &QTimer::timeout, this, [this] {
            m_angle = (m_angle + 12) % 360;
            update();
        });
    }
    // Stopping also sets the angle back to 0, so the arrows always rest in the same position.
    void setSpinning(bool on)
    {
        setProperty("spinning", on);
        if (on)
            m_timer->start();
        else {
            m_timer->stop();
            m_angle = 0;
            update();
        }
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // With the origin in the middle of the widget, the rotation turns the ring about its own
        // centre.
        p.translate(width() / 2.0, height() / 2.0);
        p.rotate(m_angle);
        const QColor colour(ui::kBrandColor);
        p.setPen(QPen(colour, 2.0, Qt::SolidLine, Qt::RoundCap));
        const QRectF ring(-7, -7, 14, 14);
        for (int half = 0; half < 2; ++half) {
            // drawArc() counts in sixteenths of a degree, counter-clockwise from three o'clock.
            // The first arc runs from 20 to 150 degrees and the second from 200 to 330, which
            // leaves two gaps of 50.
            p.drawArc(ring, (20 + half * 180) * 16, 130 * 16);
            // An arrow head at the end of each arc.
            p.save();
            // rotate() turns clockwise, so the minus sign matches the direction of the arcs: -150
            // and -330 bring the x axis to where each arc ends. The head is drawn there around
            // radius 7, its tip pointing onwards. Without save() and restore() the second head
            // would be turned on top of the first.
            p.rotate(-(150 + half * 180));
            QPainterPath head;
            head.moveTo(7, -3.5);
            head.lineTo(10, 0.5);
            head.lineTo(4, 0.5);
            head.closeSubpath();
            p.fillPath(head, colour);
            p.restore();
        }
    }

private:
    QTimer* m_timer;
    int m_angle = 0;
};

namespace {

// A small dot whose colour breathes, to draw the eye without words.
class PulseDot : public QWidget
{
public:
    // Opacity goes from 1.0 down to 0.3 at half time and back within 1.6 seconds. Start and end
    // are equal, so the endless loop has no visible jump.
    explicit PulseDot(QWidget* parent) : QWidget(parent), m_pulse(new QVariantAnimation(this))
    {
        setFixedSize(10, 10);
        m_pulse->setStartValue(1.0);
        m_pulse->setKeyValueAt(0.5, 0.3);
        m_pulse->setEndValue(1.0);
        m_pulse->setDuration(1600);
        m_pulse->setLoopCount(-1);
        connect(m_pulse, &QVariantAnimation::valueChanged, this, [this] { update(); });
    }

protected:
    // The animation runs only while the dot is shown, so a hidden badge causes no repaints.
    void showEvent(QShowEvent*) override { m_pulse->start(); }
    void hideEvent(QHideEvent*) override { m_pulse->stop(); }
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor colour(QStringLiteral("#6366f1"));
        colour.setAlphaF(float(m_pulse->currentValue().toDouble()));
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        // One pixel is left free on each side, so the smoothed edge of the 8 by 8 circle is not
        // cut off.
        p.drawEllipse(rect().adjusted(1, 1, -1, -1));
    }

private:
    QVariantAnimation* m_pulse;
};

// One line that ends in "…" when the banner is too narrow for it.
class ElidedLabel : public QLabel
{
public:
    using QLabel::QLabel;
    // The whole text is kept in m_full because the label itself holds the shortened one; a wider
    // banner can then show more of it again. The tooltip gives the full text in any case.
    void setFullText(const QString& text)
    {
        m_full = text;
        setToolTip(text);
        elide();
    }
    // A minimum width of 0 lets the layout squeeze the label below the length of its text.
    // Otherwise long notes would force the whole banner wider.
    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

protected:
    void resizeEvent(QResizeEvent* e) override
    {
        QLabel::resizeEvent(e);
        elide();
    }

private:
    void elide() { QLabel::setText(fontMetrics().elidedText(m_full, Qt::ElideRight, std::max(0, width()))); }
    QString m_full;
};

} // namespace

// The widgets are built and hidden before subscribing, because onState() writes to them and may
// show the banner.
UpdateBanner::UpdateBanner(UpdateService& service, SessionStore& store, Mode mode, QWidget* parent)
    : QFrame(parent), m_service(service), m_store(store), m_mode(mode)
{
    if (mode == Mode::Banner)
        buildBanner();
    else
        buildBadge();
    hide();
    m_unsubscribe = m_service.subscribe([this](const UpdateState& state) { onState(state); });
    if (mode == Mode::Banner && m_service.installing()) {
        // Signed in again while an installation runs: follow it.
        m_offer = m_service.installingOffer();
        follow();
    }
}

// The subscribed callback holds this object, so it has to go before the members do.
UpdateBanner::~UpdateBanner()
{
    m_unsubscribe();
}

void UpdateBanner::buildBanner()
{
    setObjectName(QStringLiteral("updateBanner"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(20, 6, 12, 6);
    row->setSpacing(10);
    column->addLayout(row);

    m_icon = new SpinIcon(this);
    m_icon->setObjectName(QStringLiteral("updateIcon"));
    row->addWidget(m_icon);

    // The idle texts share one container so that refresh() can swap them for the phase line in one
    // step. Both have stretch 1 and so fill the same space.
    m_idleTexts = new QWidget(this);
    auto* texts = new QHBoxLayout(m_idleTexts);
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(8);
    m_title = ui::label(QString(), QStringLiteral("updateTitle"), m_idleTexts);
    m_title->setWordWrap(false);
    texts->addWidget(m_title);
    auto* current = ui::label(QStringLiteral("You're on v%1").arg(QString::fromUtf8(identity::kVersion)),
                              QStringLiteral("updateCurrent"), m_idleTexts);
    current->setWordWrap(false);
    texts->addWidget(current);
    auto* notes = new ElidedLabel(m_idleTexts);
    notes->setObjectName(QStringLiteral("updateNotes"));
    texts->addWidget(notes, 1);
    // Kept as a plain QLabel because the header does not know ElidedLabel; refresh() casts it
    // back.
    m_notes = notes;
    row->addWidget(m_idleTexts, 1);

    m_phaseText = ui::label(QString(), QStringLiteral("updatePhase"), this);
    m_phaseText->setWordWrap(false);
    row->addWidget(m_phaseText, 1);
    m_errorText = ui::label(QString(), QStringLiteral("updateError"), this);
    m_errorText->setWordWrap(false);
    m_errorText->setProperty("tone", QStringLiteral("danger"));
    row->addWidget(m_errorText);

    m_install = ui::button(QStringLiteral("Install Now"), QStringLiteral("updateInstall"), this);
    connect(m_install, &QPushButton::clicked, this, &UpdateBanner::install);
    row->addWidget(m_install);
    m_dismiss = ui::button(QStringLiteral("✕"), QStringLiteral("updateDismiss"), this);
    m_dismiss->setToolTip(QStringLiteral("Dismiss (will reappear on next launch)"));
    connect(m_dismiss, &QPushButton::clicked, this, &UpdateBanner::dismiss);
    row->addWidget(m_dismiss);

    m_bar = new QProgressBar(this);
    m_bar->setObjectName(QStringLiteral("updateProgress"));
    m_bar->setRange(0, 100);
    m_bar->setTextVisible(false);
    m_bar->setFixedHeight(3);
    // Its place is kept while hidden, so the page below never moves by it.
    QSizePolicy keep = m_bar->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    m_bar->setSizePolicy(keep);
    m_bar->hide();
    column->addWidget(m_bar);
}

void UpdateBanner::buildBadge()
{
    setObjectName(QStringLiteral("updateBadge"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 3, 10, 3);
    row->setSpacing(6);
    row->addWidget(new PulseDot(this));
    auto* text = ui::label(QStringLiteral("Update available"), QStringLiteral("updateBadgeText"), this);
    text->setWordWrap(false);
    row->addWidget(text);
}

// An offer counts only while the state says it is available; otherwise it is dropped and refresh()
// hides the widget.
void UpdateBanner::onState(const UpdateState& state)
{
    // A check during an installation replaces the state, not the offer being installed.
    if (m_phase == Phase::Idle)
        m_offer = state.available ? state.update : std::nullopt;
    refresh();
}

// Sets every changing part from the current state, so it can be called after any change and as
// often as needed.
void UpdateBanner::refresh()
{
    // The version is what gets remembered, not the act of dismissing: with 1.4 dismissed, an offer
    // of 1.5 shows again.
    const bool dismissed =
        m_offer && m_store.contains(kUpdateDismissedKey) && m_store.item(kUpdateDismissedKey) == m_offer->version;
    // A running installation stays visible even if its version was dismissed. Past this check
    // m_offer is known to hold a value.
    const bool visible = m_offer.has_value() && (!dismissed || m_phase != Phase::Idle);
    if (!visible) {
        hide();
        return;
    }
    if (m_mode == Mode::Badge) {
        setToolTip(QStringLiteral("Update available: v%1 — ask a manager to install").arg(m_offer->version));
        show();
        return;
    }
    m_title->setText(QStringLiteral("Kovira POS v%1 is available").arg(m_offer->version));
    const QString line = updates::notesLine(m_offer->body);
    static_cast<ElidedLabel*>(m_notes)->setFullText(line.isEmpty() ? QString() : QStringLiteral("— ") + line);
    m_notes->setVisible(!line.isEmpty());

    const bool idle = m_phase == Phase::Idle;
    m_idleTexts->setVisible(idle);
    m_phaseText->setVisible(!idle);
    switch (m_phase) {
    case Phase::Idle:
        break;
    case Phase::Downloading:
        m_phaseText->setText(updates::downloadText(m_progress));
        break;
    case Phase::Installing:
        m_phaseText->setText(QStringLiteral("Installing update…"));
        break;
    case Phase::Restarting:
        m_phaseText->setText(QStringLiteral("Restarting Kovira POS…"));
        break;
    }
    m_errorText->setText(m_error);
    m_errorText->setVisible(!m_error.isEmpty());
    // Both buttons exist only in the idle phase, so a running installation can be neither
    // dismissed nor started twice.
    m_install->setVisible(idle);
    m_dismiss->setVisible(idle);
    m_icon->setSpinning(!idle);
    // Until the first percent is reached only the text shows, not an empty bar.
    const bool bar = m_phase == Phase::Downloading && m_progress.percent > 0;
    m_bar->setValue(m_progress.percent);
    m_bar->setVisible(bar);
    show();
}

void UpdateBanner::dismiss()
{
    if (!m_offer)
        return;
    m_store.setItem(kUpdateDismissedKey, m_offer->version);
    refresh();
}

// The height is taken first, because refresh() hides the button it is measured from. The signal
// comes last, when the widgets already match the phase. A phase set from the constructor reaches
// no listener, so the creator has to ask phase() for it.
void UpdateBanner::setPhase(Phase phase)
{
    // The phase line as tall as the buttons it replaces: the page below does not jump.
    if (m_phase == Phase::Idle && m_install && m_install->isVisible())
        m_phaseText->setMinimumHeight(m_install->height());
    m_phase = phase;
    refresh();
    emit phaseChanged(phase);
}

void UpdateBanner::install()
{
    if (!m_offer || m_phase != Phase::Idle)
        return;
    // Removes the message of the last attempt before a new one starts.
    m_error.clear();
    follow();
}

// Needs m_offer to be set. Progress is reset before the phase changes because setPhase() redraws
// from it, and the phase is set before the call so that callbacks find it in place.
void UpdateBanner::follow()
{
    m_progress = {};
    setPhase(Phase::Downloading);
    UpdateService* service = &m_service;
    m_service.installUpdate(
        *m_offer, this, [this](const UpdateProgress& p) { onProgress(p); },
        [this, service](const QString& error) {
            if (!error.isEmpty()) {
                m_error = QStringLiteral("Update failed");
                // onState() left the offer alone during the installation, so a newer one is picked
                // up here: if 1.4 fails and 1.5 was found meanwhile, the banner offers 1.5. With
                // nothing newer the old offer stays for another try.
                const UpdateState& now = m_service.state(); // what checks found meanwhile
                if (now.available && now.update)
                    m_offer = now.update;
                setPhase(Phase::Idle);
                return;
            }
            setPhase(Phase::Restarting);
            // The service is the context: signing out in this moment does not stop the restart.
            clock().after(UpdateService::kRestartPauseMs, service, [service] { service->restart(); });
        });
}

void UpdateBanner::onProgress(const UpdateProgress& progress)
{
    m_progress = progress;
    // The end of the download is the start of the installation. Other events only redraw, so
    // phaseChanged is not sent for each step of progress.
    if (progress.event == DownloadEvent::Finished)
        setPhase(Phase::Installing);
    else
        refresh();
}

} // namespace kovira
