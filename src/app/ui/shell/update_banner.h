#pragma once

#include "app/updates/update_service.h"

#include <QFrame>

#include <functional>
#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;

namespace kovira {

class SessionStore;
class SpinIcon;

// The update offer at the top of the signed-in layout. Those who may see settings get the
// banner that installs it; everyone else a small badge pointing them to a manager. Hidden while
// there is no offer, or the offer is the version dismissed in this run.
class UpdateBanner : public QFrame
{
    Q_OBJECT
public:
    enum class Mode
    {
        Banner,
        Badge
    };
    enum class Phase
    {
        Idle,
        Downloading,
        Installing,
        Restarting
    };

    UpdateBanner(UpdateService& service, SessionStore& store, Mode mode, QWidget* parent = nullptr);
    ~UpdateBanner() override;

    Phase phase() const { return m_phase; }

signals:
    void phaseChanged(kovira::UpdateBanner::Phase phase);

private:
    void buildBanner();
    void buildBadge();
    void onState(const UpdateState& state);
    void install();
    void follow();
    void dismiss();
    void onProgress(const UpdateProgress& progress);
    void setPhase(Phase phase);
    void refresh();

    UpdateService& m_service;
    SessionStore& m_store;
    Mode m_mode;
    std::function<void()> m_unsubscribe;
    std::optional<UpdateOffer> m_offer;
    Phase m_phase = Phase::Idle;
    QString m_error;
    UpdateProgress m_progress;

    SpinIcon* m_icon = nullptr;
    QWidget* m_idleTexts = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_notes = nullptr;
    QLabel* m_phaseText = nullptr;
    QLabel* m_errorText = nullptr;
    QPushButton* m_install = nullptr;
    QPushButton* m_dismiss = nullptr;
    QProgressBar* m_bar = nullptr;
};

} // namespace kovira
