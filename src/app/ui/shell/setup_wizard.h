/*
 * Declares the widget that leads through first-run setup and reports the new session by signal.
 * Input collects in m_record as the steps pass; goTo is the one method that changes m_step, and
 * finish submits the record from the last page.
 */
#pragma once

#include "app/access/session.h"
#include "app/services/setup_service.h"

#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;

namespace kovira {

class AppServices;
class PasswordField;
class PinPad;
class StrengthMeter;

// First run: business, owner account, optional PIN, summary; then the owner is signed in.
class SetupWizard : public QWidget
{
    Q_OBJECT
public:
    explicit SetupWizard(AppServices& app, QWidget* parent = nullptr);

    int currentStep() const { return m_step; }

signals:
    // Emitted by finish only after setup succeeded; a failed attempt stays on the last page.
    void setupCompleted(const kovira::SessionRecord& session);

protected:
    // The first field takes the keys as soon as the wizard shows.
    void showEvent(QShowEvent* event) override;

private:
    QWidget* buildBusinessStep();
    QWidget* buildAdminStep();
    QWidget* buildSecurityStep();
    QWidget* buildDoneStep();
    void goTo(int step);
    bool checkBusiness();
    bool checkAdmin();
    void onPinSubmitted(const QString& pin);
    void resetPin(bool keepSwitch);
    void refreshSecurity();
    void refreshSummary();
    void finish();
    void refreshAvatar();

    // Held by reference, so the services must outlive the wizard.
    AppServices& m_app;
    SetupRecord m_record;
    bool m_pinSkipped = false;
    int m_step = 1;

    // The widget pointers from here on are assigned during construction and owned through Qt's
    // parent tree.
    QWidget* m_header;
    QList<QLabel*> m_stepMarks;
    QStackedWidget* m_steps;

    QLineEdit* m_businessName;
    QComboBox* m_currency;
    QLineEdit* m_taxId;
    QLabel* m_businessError;
    QLabel* m_currencyError;

    QLabel* m_avatar;
    QList<QPushButton*> m_swatches;
    QLineEdit* m_fullName;
    QLineEdit* m_username;
    QLineEdit* m_email;
    QLineEdit* m_phone;
    PasswordField* m_password;
    PasswordField* m_confirm;
    StrengthMeter* m_meter;
    QLabel* m_fullNameError;
    QLabel* m_usernameError;
    QLabel* m_passwordError;
    QLabel* m_confirmError;

    QCheckBox* m_pinSwitch;
    QWidget* m_pinEntry;
    QLabel* m_pinPrompt;
    PinPad* m_pinPad;
    QWidget* m_pinDone;
    QPushButton* m_securityNext;
    QPushButton* m_skipPin;
    // First entry, kept until the second one is compared with it.
    QString m_firstPin;
    bool m_confirmPhase = false;
    // Set by a matching second entry, cleared by resetPin and on entering the PIN step. This flag,
    // not m_record.pin_code, decides which view shows.
    bool m_pinSetHere = false;

    QLabel* m_summaryBusiness;
    QLabel* m_summaryAdmin;
    QLabel* m_summaryPin;
    QLabel* m_summaryCurrency;
    QPushButton* m_launch;
    QLabel* m_finishError;
    quint64 m_pinGeneration = 0; // a reset cancels the pause before the confirmation
};

} // namespace kovira
