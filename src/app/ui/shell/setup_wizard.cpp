/*
 * Runs a four-step first-run form that gathers the shop and owner details into one SetupRecord and
 * submits it at the last step. The constructor builds the step pages up front, and goTo switches
 * between them, redrawing the step marks and preparing the page it enters. The business and admin
 * steps copy their fields into m_record through checkBusiness and checkAdmin, which also gate the
 * way forward. The PIN step is a small state machine driven by the pad, the switch and a delayed
 * callback, with refreshSecurity deriving what is visible from its flags. finish passes a copy of
 * the record to finishSetup and emits setupCompleted with the resulting session.
 */
#include "app/ui/shell/setup_wizard.h"

#include "app/access/validation.h"
#include "app/common/async.h"
#include "app/services/app_services.h"
#include "app/ui/widgets/password_field.h"
#include "app/ui/widgets/pin_pad.h"
#include "app/ui/widgets/strength_meter.h"
#include "app/ui/widgets/tones.h"
#include "app/ui/widgets/widgets.h"
#include "host/clock.h"
#include "host/diag.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QLineEdit>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace kovira {

namespace {

// Pause between the first PIN entry and the request to repeat it. The pad is marked busy for that
// long, and onPinSubmitted clears the first entry only afterwards.
constexpr int kConfirmDelayMs = 300;

// The pointers refer to string literals, so copying a Currency involves no ownership. The symbol
// and name are read back as UTF-8, the code as Latin-1.
struct Currency
{
    const char* code;
    const char* symbol;
    const char* name;
};

// The order matters: the currency box lists these after one placeholder item, so box index n maps
// to entry n - 1. KES has to stay first, because the box starts at index 1 while the constructor
// fills the record with KES.
const QList<Currency>& currencies()
{
    // A function-local static is built on first use and lives until exit, so the reference handed
    // out, and references to its entries, stay valid.
    static const QList<Currency> list = {
        {"KES", "KES", "Kenyan Shilling"},
        {"USD", "$", "US Dollar"},
        {"EUR", "€", "Euro"},
        {"GBP", "£", "British Pound"},
        {"TZS", "TSh", "Tanzanian Shilling"},
        {"UGX", "USh", "Ugandan Shilling"},
        {"NGN", "₦", "Nigerian Naira"},
        {"ZAR", "R", "South African Rand"},
        {"GHS", "₵", "Ghanaian Cedi"},
    };
    return list;
}

QLineEdit* field(const QString& placeholder, const QString& objectName, QWidget* parent)
{
    auto* f = new QLineEdit(parent);
    f->setPlaceholderText(placeholder);
    f->setObjectName(objectName);
    return f;
}

// Starts hidden and empty; setError is what later shows it. The fieldError property gives style
// sheets a common hook, while the object name tells the labels apart.
QLabel* errorLabel(const QString& objectName, QWidget* parent)
{
    auto* l = ui::label(QString(), objectName, parent);
    l->setProperty("fieldError", true);
    l->hide();
    return l;
}

// An empty text means no error and hides the label, so a caller can pass the result of a check
// without a branch, and a corrected field loses its old message on the next check.
void setError(QLabel* label, const QString& text)
{
    label->setText(text);
    label->setVisible(!text.isEmpty());
}

// Returns a page with its title and line in place and hands its layout back through body, so the
// caller can append its own widgets below. The page has no parent here; QStackedWidget::addWidget
// takes ownership of it in the constructor.
QWidget* stepPage(const QString& title, const QString& line, QVBoxLayout** body)
{
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(ui::label(title, QStringLiteral("stepTitle"), page));
    layout->addWidget(ui::label(line, QStringLiteral("stepLine"), page));
    *body = layout;
    return page;
}

// The stretch added first takes the spare height and pushes the buttons to the bottom of the page.
// Call this after the rest of the page's content, since whatever is appended later would land
// below the buttons.
QHBoxLayout* buttonRow(QVBoxLayout* body)
{
    auto* row = new QHBoxLayout;
    body->addStretch();
    body->addLayout(row);
    return row;
}

} // namespace

SetupWizard::SetupWizard(AppServices& app, QWidget* parent) : QWidget(parent), m_app(app)
{
    setObjectName(QStringLiteral("setupPage"));
    // These defaults must be in place before the pages are built: buildAdminStep draws the avatar
    // from avatar_color, and the currency box selects its first real entry without reporting it.
    // The palette must not be empty, as first() is called on it.
    m_record.currency = QStringLiteral("KES");
    m_record.currency_symbol = QStringLiteral("KES");
    m_record.avatar_color = ui::avatarPalette().first();

    QVBoxLayout* layout = ui::centredCard(this, 560, QStringLiteral("wizardCard"));
    QWidget* card = layout->parentWidget();

    m_header = new QWidget(card);
    auto* hl = new QVBoxLayout(m_header);
    hl->setContentsMargins(0, 0, 0, 0);
    // The first element spells out std::pair so that the list has a deducible element type; the
    // plain braced ones after it convert to the same type.
    for (const auto& [text, name] :
         {std::pair{"🛒", "authLogo"}, {"Kovira POS", "authProduct"}, {"Point of Sale System", "authLine"}}) {
        auto* l = ui::label(QString::fromUtf8(text), QString::fromLatin1(name), m_header);
        l->setAlignment(Qt::AlignCenter);
        hl->addWidget(l);
    }
    auto* bar = new QHBoxLayout;
    const QStringList names = {QStringLiteral("Business"), QStringLiteral("Admin"), QStringLiteral("Security"),
                               QStringLiteral("Done")};
    for (int i = 0; i < names.size(); ++i) {
        auto* mark = ui::label(QString(), QStringLiteral("stepMark%1").arg(i + 1), m_header);
        // goTo rewrites the label text with a number or a tick, so the bare caption is kept in a
        // property from which the text can be rebuilt each time.
        mark->setProperty("stepName", names.at(i));
        mark->setProperty("stepMark", true);
        mark->setAlignment(Qt::AlignCenter);
        m_stepMarks << mark;
        bar->addWidget(mark, 1);
    }
    hl->addLayout(bar);
    layout->addWidget(m_header);

    m_steps = new QStackedWidget(card);
    // The order of these calls fixes the page indices: step 1 is index 0 and step 4 is index 3,
    // which is what goTo relies on.
    m_steps->addWidget(buildBusinessStep());
    m_steps->addWidget(buildAdminStep());
    m_steps->addWidget(buildSecurityStep());
    m_steps->addWidget(buildDoneStep());
    layout->addWidget(m_steps);
    // Comes last because goTo touches the marks, the stack and the business name field, which must
    // exist by now.
    goTo(1);
}

QWidget* SetupWizard::buildBusinessStep()
{
    QVBoxLayout* body = nullptr;
    QWidget* page =
        stepPage(QStringLiteral("Welcome! Let's set up your store"),
                 QStringLiteral("This only takes a minute. You can change everything later in Settings."), &body);
    body->addWidget(ui::label(QStringLiteral("Business / Store Name *"), QStringLiteral("fieldLabel"), page));
    m_businessName = field(QStringLiteral("e.g. Mama Njeri Supermarket"), QStringLiteral("businessNameField"), page);
    body->addWidget(m_businessName);
    m_businessError = errorLabel(QStringLiteral("businessNameError"), page);
    body->addWidget(m_businessError);

    body->addWidget(ui::label(QStringLiteral("Currency *"), QStringLiteral("fieldLabel"), page));
    m_currency = new QComboBox(page);
    m_currency->setObjectName(QStringLiteral("currencyField"));
    // The placeholder occupies index 0 and carries an empty code; choosing it counts as having no
    // currency.
    m_currency->addItem(QStringLiteral("Select currency…"), QString());
    for (const Currency& c : currencies())
        m_currency->addItem(QString::fromUtf8(c.symbol) + QStringLiteral(" — ") + QString::fromUtf8(c.name),
                            QString::fromLatin1(c.code));
    // Selected before the signal is connected, so the handler below does not run for it; the
    // record already holds the matching KES values from the constructor.
    m_currency->setCurrentIndex(1);
    body->addWidget(m_currency);
    m_currencyError = errorLabel(QStringLiteral("currencyError"), page);
    body->addWidget(m_currencyError);
    // Updates the record as soon as the choice changes, not on Continue. Index 3, for example,
    // reads entry 2 and stores EUR with €. The placeholder at 0, or -1 for no selection, clears
    // both values, and checkBusiness then refuses to go on.
    connect(m_currency, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index <= 0) {
            m_record.currency.clear();
            m_record.currency_symbol.clear();
            return;
        }
        const Currency& c = currencies().at(index - 1);
        m_record.currency = QString::fromLatin1(c.code);
        m_record.currency_symbol = QString::fromUtf8(c.symbol);
    });

    body->addWidget(ui::label(QStringLiteral("Tax ID / VAT Number"), QStringLiteral("fieldLabel"), page));
    m_taxId = field(QStringLiteral("Optional"), QStringLiteral("taxIdField"), page);
    body->addWidget(m_taxId);

    auto* row = buttonRow(body);
    auto* next = ui::button(QStringLiteral("Continue → Admin Account"), QStringLiteral("businessNext"), page);
    next->setProperty("primary", true);
    row->addStretch();
    row->addWidget(next);
    connect(next, &QPushButton::clicked, this, [this] {
        if (checkBusiness())
            goTo(2);
    });
    return page;
}

QWidget* SetupWizard::buildAdminStep()
{
    QVBoxLayout* body = nullptr;
    QWidget* page = stepPage(QStringLiteral("Create your admin account"),
                             QStringLiteral("This is the owner account with full system access."), &body);
    auto* avatarRow = new QHBoxLayout;
    m_avatar = ui::avatar(QStringLiteral("A"), m_record.avatar_color, 52, page);
    avatarRow->addWidget(m_avatar);
    auto* swatchBox = new QVBoxLayout;
    swatchBox->addWidget(ui::label(QStringLiteral("Avatar Color"), QStringLiteral("fieldLabel"), page));
    auto* swatches = new QHBoxLayout;
    for (const QString& colour : ui::avatarPalette()) {
        // The object name is built from the colour without its first character. refreshAvatar
        // repeats the same rule to find the chosen swatch, so the two must change together.
        auto* s = ui::colourSwatch(colour, QStringLiteral("swatch_") + colour.mid(1), 26, page);
        connect(s, &QPushButton::clicked, this, [this, colour] {
            m_record.avatar_color = colour;
            refreshAvatar();
        });
        m_swatches << s;
        swatches->addWidget(s);
    }
    swatches->addStretch();
    swatchBox->addLayout(swatches);
    avatarRow->addLayout(swatchBox, 1);
    body->addLayout(avatarRow);

    auto* grid = new QGridLayout;
    // Stacks caption, input and error label in one grid cell; a null error, as for email and
    // phone, adds no label. The stretch at the end keeps the caption and input at the top when the
    // neighbouring cell is taller, such as the password cell with its meter.
    auto addField = [&](int row, int col, const QString& caption, QWidget* input, QLabel* error) {
        auto* box = new QVBoxLayout;
        box->addWidget(ui::label(caption, QStringLiteral("fieldLabel"), page));
        box->addWidget(input);
        if (error)
            box->addWidget(error);
        box->addStretch();
        grid->addLayout(box, row, col);
    };
    m_fullName = field(QStringLiteral("e.g. Jane Wanjiku"), QStringLiteral("fullNameField"), page);
    m_username = field(QStringLiteral("e.g. admin"), QStringLiteral("usernameField"), page);
    m_email = field(QStringLiteral("e.g. owner@mystore.co.ke"), QStringLiteral("emailField"), page);
    m_phone = field(QStringLiteral("+254 7XX XXX XXX"), QStringLiteral("phoneField"), page);
    m_password = new PasswordField(QStringLiteral("Choose a strong password"), page);
    m_password->setObjectName(QStringLiteral("passwordField"));
    m_confirm = new PasswordField(QStringLiteral("Repeat your password"), page);
    m_confirm->setObjectName(QStringLiteral("confirmField"));
    m_fullNameError = errorLabel(QStringLiteral("fullNameError"), page);
    m_usernameError = errorLabel(QStringLiteral("usernameError"), page);
    m_passwordError = errorLabel(QStringLiteral("passwordError"), page);
    m_confirmError = errorLabel(QStringLiteral("confirmError"), page);
    m_meter = new StrengthMeter(page);
    // addField takes a single input widget, so the password field and its meter are wrapped
    // together to share one cell.
    auto* passwordBox = new QWidget(page);
    auto* pb = new QVBoxLayout(passwordBox);
    pb->setContentsMargins(0, 0, 0, 0);
    pb->addWidget(m_password);
    pb->addWidget(m_meter);
    addField(0, 0, QStringLiteral("Full Name *"), m_fullName, m_fullNameError);
    addField(0, 1, QStringLiteral("Username *"), m_username, m_usernameError);
    addField(1, 0, QStringLiteral("Email"), m_email, nullptr);
    addField(1, 1, QStringLiteral("Phone"), m_phone, nullptr);
    addField(2, 0, QStringLiteral("Password *"), passwordBox, m_passwordError);
    addField(2, 1, QStringLiteral("Confirm Password *"), m_confirm, m_confirmError);
    body->addLayout(grid);

    // The avatar's initials follow the name as it is typed, before checkAdmin stores it.
    connect(m_fullName, &QLineEdit::textChanged, this, [this] { refreshAvatar(); });
    // textEdited fires for user input only, so the setText below does not call this handler again.
    // setText moves the cursor to the end, hence the position is saved and put back; otherwise,
    // after a correction in the middle of the name, the next key would land at the end.
    connect(m_username, &QLineEdit::textEdited, this, [this](const QString& text) {
        const QString normalised = validation::normaliseUsernameInput(text);
        if (normalised != text) {
            const int pos = m_username->cursorPosition();
            m_username->setText(normalised);
            m_username->setCursorPosition(pos);
        }
    });
    connect(m_password, &QLineEdit::textChanged, m_meter, &StrengthMeter::setPassword);

    auto* row = buttonRow(body);
    auto* back = ui::button(QStringLiteral("← Back"), QStringLiteral("adminBack"), page);
    back->setProperty("secondary", true);
    auto* next = ui::button(QStringLiteral("Continue → Security"), QStringLiteral("adminNext"), page);
    next->setProperty("primary", true);
    row->addWidget(back);
    row->addStretch();
    row->addWidget(next);
    connect(back, &QPushButton::clicked, this, [this] { goTo(1); });
    connect(next, &QPushButton::clicked, this, [this] {
        if (checkAdmin())
            goTo(3);
    });
    // Shows the fallback letter and marks the default colour's swatch; it needs the name field and
    // the swatches created above.
    refreshAvatar();
    return page;
}

QWidget* SetupWizard::buildSecurityStep()
{
    QVBoxLayout* body = nullptr;
    QWidget* page =
        stepPage(QStringLiteral("Quick-access PIN"),
                 QStringLiteral("Set a 4-digit PIN for fast login at the POS terminal. You can always log in "
                                "with your password instead."),
                 &body);
    m_pinSwitch = new QCheckBox(QStringLiteral("Enable PIN login"), page);
    m_pinSwitch->setObjectName(QStringLiteral("pinSwitch"));
    m_pinSwitch->setProperty("switch", true);
    body->addWidget(m_pinSwitch);

    // Prompt and pad share one container, and the success text with its Reset button another, so
    // refreshSecurity can swap the two views with one visibility call each.
    m_pinEntry = new QWidget(page);
    auto* el = new QVBoxLayout(m_pinEntry);
    el->setContentsMargins(0, 0, 0, 0);
    m_pinPrompt = ui::label(QString(), QStringLiteral("pinPrompt"), m_pinEntry);
    m_pinPrompt->setAlignment(Qt::AlignCenter);
    el->addWidget(m_pinPrompt);
    m_pinPad = new PinPad(m_pinEntry);
    el->addWidget(m_pinPad);
    body->addWidget(m_pinEntry);

    m_pinDone = new QFrame(page);
    m_pinDone->setObjectName(QStringLiteral("pinDoneBanner"));
    auto* dl = new QHBoxLayout(m_pinDone);
    dl->addWidget(ui::label(QStringLiteral("PIN set successfully! You can change this anytime in Settings."),
                            QStringLiteral("pinDoneText"), m_pinDone),
                  1);
    auto* reset = ui::button(QStringLiteral("Reset"), QStringLiteral("pinReset"), m_pinDone);
    reset->setProperty("link", true);
    dl->addWidget(reset);
    body->addWidget(m_pinDone);

    auto* row = buttonRow(body);
    auto* back = ui::button(QStringLiteral("← Back"), QStringLiteral("securityBack"), page);
    back->setProperty("secondary", true);
    m_skipPin = ui::button(QStringLiteral("Skip PIN for now"), QStringLiteral("skipPin"), page);
    m_skipPin->setProperty("link", true);
    // Created without text because refreshSecurity supplies the caption, and goTo(3) calls that
    // whenever the page is entered.
    m_securityNext = ui::button(QString(), QStringLiteral("securityNext"), page);
    m_securityNext->setProperty("primary", true);
    row->addWidget(back);
    row->addStretch();
    row->addWidget(m_skipPin);
    row->addWidget(m_securityNext);

    // Turning the switch off drops the PIN from the record, even one confirmed earlier. resetPin
    // gets false there, since true would switch it straight back on. The refresh afterwards is
    // what updates the page when the switch goes on.
    connect(m_pinSwitch, &QCheckBox::toggled, this, [this](bool on) {
        if (!on)
            resetPin(false);
        refreshSecurity();
    });
    connect(reset, &QPushButton::clicked, this, [this] { resetPin(true); });
    connect(m_pinPad, &PinPad::submitted, this, &SetupWizard::onPinSubmitted);
    connect(back, &QPushButton::clicked, this, [this] { goTo(2); });
    connect(m_skipPin, &QPushButton::clicked, this, [this] {
        m_pinSkipped = true;
        goTo(4);
    });
    connect(m_securityNext, &QPushButton::clicked, this, [this] { goTo(4); });
    return page;
}

QWidget* SetupWizard::buildDoneStep()
{
    auto* page = new QWidget;
    auto* body = new QVBoxLayout(page);
    body->setContentsMargins(0, 0, 0, 0);
    auto* party = ui::label(QStringLiteral("🎉"), QStringLiteral("doneEmoji"), page);
    party->setAlignment(Qt::AlignCenter);
    body->addWidget(party);
    auto* title = ui::label(QStringLiteral("You're all set!"), QStringLiteral("stepTitle"), page);
    title->setAlignment(Qt::AlignCenter);
    body->addWidget(title);
    auto* line = ui::label(QStringLiteral("Kovira POS is ready to use. Here's a summary of your setup."),
                           QStringLiteral("stepLine"), page);
    line->setAlignment(Qt::AlignCenter);
    body->addWidget(line);

    auto* summary = new QFrame(page);
    summary->setObjectName(QStringLiteral("summaryCard"));
    auto* grid = new QGridLayout(summary);
    // Creates one row of caption and value and returns the value label, which stays empty until
    // goTo(4) has refreshSummary fill it.
    auto addRow = [&](int row, const QString& caption, const QString& name) {
        grid->addWidget(ui::label(caption, QStringLiteral("summaryCaption"), summary), row, 0);
        auto* value = ui::label(QString(), name, summary);
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        grid->addWidget(value, row, 1);
        return value;
    };
    m_summaryBusiness = addRow(0, QStringLiteral("Business"), QStringLiteral("summaryBusiness"));
    m_summaryAdmin = addRow(1, QStringLiteral("Admin Account"), QStringLiteral("summaryAdmin"));
    m_summaryPin = addRow(2, QStringLiteral("PIN Login"), QStringLiteral("summaryPin"));
    m_summaryCurrency = addRow(3, QStringLiteral("Currency"), QStringLiteral("summaryCurrency"));
    body->addWidget(summary);
    body->addWidget(ui::label(QStringLiteral(" Your password is securely hashed. Never share it with anyone."),
                              QStringLiteral("securityBanner"), page));
    m_launch = ui::button(QStringLiteral("🚀 Launch Kovira POS"), QStringLiteral("launchButton"), page);
    m_launch->setProperty("primary", true);
    body->addStretch();
    body->addWidget(m_launch);
    m_finishError = ui::label(QString(), QStringLiteral("finishError"), page);
    m_finishError->setProperty("fieldError", true);
    // The label shows the error text of the failed setup, whose length is not known here, so it
    // may need several lines.
    m_finishError->setWordWrap(true);
    m_finishError->hide();
    body->addWidget(m_finishError);
    connect(m_launch, &QPushButton::clicked, this, &SetupWizard::finish);
    return page;
}

void SetupWizard::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The zero timer puts the focus call off until the event loop runs again, after the current
    // show handling. By then the step may have changed or the field may be hidden, so both are
    // checked. Passing this as context drops the call if the wizard is destroyed first.
    QTimer::singleShot(0, this, [this] {
        if (m_step == 1 && m_businessName->isVisible())
            m_businessName->setFocus(Qt::OtherFocusReason);
    });
}

void SetupWizard::goTo(int step)
{
    m_step = step;
    m_steps->setCurrentIndex(step - 1);
    m_header->setVisible(step != 4);
    for (int i = 0; i < m_stepMarks.size(); ++i) {
        QLabel* mark = m_stepMarks.at(i);
        const int n = i + 1;
        const QString name = mark->property("stepName").toString();
        mark->setText((n < step ? QStringLiteral("✓") : QString::number(n)) + QStringLiteral("  ") + name);
        mark->setProperty("state", n < step ? QStringLiteral("done")
                                            : (n == step ? QStringLiteral("current") : QStringLiteral("todo")));
        // Changing a dynamic property does not make Qt re-evaluate the style sheet by itself,
        // hence this call once the new state is set.
        ui::repolish(mark);
    }
    if (step == 1)
        m_businessName->setFocus();
    else if (step == 2)
        m_fullName->setFocus();
    else if (step == 3) {
        // The step's own entries start afresh each time; the wizard record keeps a confirmed PIN.
        const QSignalBlocker block(m_pinSwitch);
        // Signals are blocked so that the toggled handler does not refresh the page against flags
        // left from the last visit; the one refresh at the end of this branch sees them already
        // reset.
        m_pinSwitch->setChecked(true);
        m_pinSetHere = false;
        m_confirmPhase = false;
        m_firstPin.clear();
        m_pinPad->clear();
        m_pinPad->setBusy(false);
        refreshSecurity();
    } else if (step == 4) {
        refreshSummary();
    }
}

// Writes the trimmed fields to the record even when the check fails, then shows or clears both
// messages together. A name made of blanks counts as missing. The currency is not copied here,
// since the box handler has already stored it.
bool SetupWizard::checkBusiness()
{
    m_record.business_name = m_businessName->text().trimmed();
    m_record.business_tax_id = m_taxId->text().trimmed();
    setError(m_businessError,
             m_record.business_name.isEmpty() ? QStringLiteral("Business name is required") : QString());
    setError(m_currencyError, m_record.currency.isEmpty() ? QStringLiteral("Please select a currency") : QString());
    return !m_record.business_name.isEmpty() && !m_record.currency.isEmpty();
}

// Unlike checkBusiness, leaves the record untouched until the checks have passed. The messages are
// collected first, so the fields that fail are marked in one go. Name, username, email and phone
// are trimmed, but the password is taken exactly as typed, blanks included.
bool SetupWizard::checkAdmin()
{
    const QString fullName = m_fullName->text().trimmed();
    const QString username = m_username->text().trimmed();
    const QString password = m_password->text();
    QString e1, e2, e3, e4;
    if (fullName.isEmpty())
        e1 = QStringLiteral("Full name is required");
    if (username.isEmpty())
        e2 = QStringLiteral("Username is required");
    else if (!validation::isValidUsername(username))
        e2 = QStringLiteral("3–20 chars, lowercase letters, numbers, underscores only");
    // Five characters fail and six pass; size() counts UTF-16 units. The comparison with the
    // repeated password is independent of this: two empty fields bring up only the required
    // message, while abc against abd brings up both the length and the mismatch message.
    if (password.isEmpty())
        e3 = QStringLiteral("Password is required");
    else if (password.size() < 6)
        e3 = QStringLiteral("Minimum 6 characters");
    if (password != m_confirm->text())
        e4 = QStringLiteral("Passwords do not match");
    setError(m_fullNameError, e1);
    setError(m_usernameError, e2);
    setError(m_passwordError, e3);
    setError(m_confirmError, e4);
    // A single non-empty message makes the joined string non-empty, which is enough to stop before
    // the record is written.
    if (!QString(e1 + e2 + e3 + e4).isEmpty())
        return false;
    m_record.full_name = fullName;
    m_record.username = username;
    m_record.email = m_email->text().trimmed();
    m_record.phone = m_phone->text().trimmed();
    m_record.password = password;
    return true;
}

// Called by the pad for both entries, with m_confirmPhase telling them apart. The first PIN is
// only remembered; the second must equal it before it reaches m_record. Entering 1234 twice stores
// it and brings up the banner; 1234 followed by 1235 drops both, and the next entry counts as a
// first one again.
void SetupWizard::onPinSubmitted(const QString& pin)
{
    if (!m_confirmPhase) {
        m_firstPin = pin;
        // The pad stays busy until the callback, which keeps the two entries apart. The callback
        // carries the generation at which it was started, and resetPin raises the counter, which
        // turns a pending callback into a no-op.
        m_pinPad->setBusy(true);
        clock().after(kConfirmDelayMs, this, [this, generation = m_pinGeneration] {
            if (generation != m_pinGeneration)
                return; // the PIN was reset during the pause: start again, do not confirm it
            m_confirmPhase = true;
            m_pinPad->setBusy(false);
            m_pinPad->clear();
            refreshSecurity();
        });
        return;
    }
    if (pin == m_firstPin) {
        m_record.pin_code = pin;
        m_pinSetHere = true;
        m_pinPad->clear();
    } else {
        m_firstPin.clear();
        m_confirmPhase = false;
        m_pinPad->clear();
        m_pinPad->setMessage(QStringLiteral("PINs do not match. Try again."));
    }
    refreshSecurity();
}

// Returns the PIN step to its first entry and removes a stored PIN from the record. keepSwitch is
// true for the Reset button, where PIN login is still wanted, and false when the switch itself was
// turned off.
void SetupWizard::resetPin(bool keepSwitch)
{
    // Raised so that a pause still running is cancelled. Its callback then returns before reaching
    // its own setBusy(false), which is why the pad has to be released here.
    ++m_pinGeneration;
    m_pinPad->setBusy(false);
    m_record.pin_code.clear();
    m_pinSetHere = false;
    m_confirmPhase = false;
    m_firstPin.clear();
    m_pinPad->clear();
    if (keepSwitch) {
        const QSignalBlocker block(m_pinSwitch);
        m_pinSwitch->setChecked(true);
    }
    refreshSecurity();
}

// Call this after the switch, m_pinSetHere or m_confirmPhase changes. Switch on without a PIN
// shows the pad and the skip button and disables the next button; on with a PIN shows the banner;
// off shows neither. In the last two cases the next button is enabled and reads Finish Setup.
void SetupWizard::refreshSecurity()
{
    const bool on = m_pinSwitch->isChecked();
    m_pinEntry->setVisible(on && !m_pinSetHere);
    m_pinDone->setVisible(on && m_pinSetHere);
    m_pinPrompt->setText(m_confirmPhase ? QStringLiteral("Confirm your PIN")
                                        : QStringLiteral("Enter your 4-digit PIN"));
    const bool waiting = on && !m_pinSetHere;
    m_securityNext->setEnabled(!waiting);
    m_securityNext->setText(waiting ? QStringLiteral("Set PIN to continue") : QStringLiteral("Finish Setup →"));
    m_skipPin->setVisible(waiting);
}

// Reads the record, not the widgets, so the page shows the values that finish will submit. The
// dollar appears as USD ($), and an admin Jane Wanjiku with the username admin has a line ending
// in Jane Wanjiku (@admin).
void SetupWizard::refreshSummary()
{
    m_summaryBusiness->setText(m_record.business_name);
    m_summaryAdmin->setText(initialsOf(m_record.full_name, QStringLiteral("A")) + QStringLiteral("  ") +
                            m_record.full_name + QStringLiteral(" (@") + m_record.username + u')');
    m_summaryPin->setText(m_record.pin_code.isEmpty() ? QStringLiteral("Disabled (use password)")
                                                      : QStringLiteral("Enabled ✓"));
    m_summaryCurrency->setText(m_record.currency + QStringLiteral(" (") + m_record.currency_symbol + u')');
}

// Takes the initials from the name field, not the record, because the record gets the name only
// once checkAdmin passes. It then checks the swatch whose object name matches the chosen colour
// and unchecks those that do not match.
void SetupWizard::refreshAvatar()
{
    ui::setAvatar(m_avatar, initialsOf(m_fullName ? m_fullName->text() : QString(), QStringLiteral("A")),
                  m_record.avatar_color);
    for (QPushButton* s : m_swatches)
        s->setChecked(s->objectName() == QStringLiteral("swatch_") + m_record.avatar_color.mid(1));
}

void SetupWizard::finish()
{
    // Disabled for the duration, so a second click cannot start another setup while this one runs.
    m_launch->setEnabled(false);
    m_launch->setText(QStringLiteral("Setting up…"));
    m_finishError->hide();
    // The work function gets a pointer to the services and its own copy of the record, so it does
    // not reach into the wizard's members while it runs.
    AppServices* app = &m_app;
    const SetupRecord record = m_record;
    runAsync(
        this, [app, record] { return finishSetup(*app, record); },
        [this](const Outcome<SessionRecord>& outcome) {
            // The button is restored before the outcome is examined, so after a failure the owner
            // can try again with the same record. The error goes both to the log and to the page.
            m_launch->setEnabled(true);
            m_launch->setText(QStringLiteral("🚀 Launch Kovira POS"));
            if (!outcome.ok()) {
                diag::err(QStringLiteral("Setup failed: ") + outcome.error);
                m_finishError->setText(QStringLiteral("Setup failed: ") + outcome.error);
                m_finishError->show();
                return;
            }
            emit setupCompleted(*outcome.value);
        });
}

} // namespace kovira
