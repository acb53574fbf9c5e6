/*
 * Takes the payment for one sale, whole or split into parts, and hands the outcome on through
 * signals. The total, the parts taken, the chosen method and the text fields are the shared state;
 * stillDue() derives the rest, and refresh() turns it all into what is shown and enabled. An
 * amount below the rest goes to addPart(), one that covers it to complete(), which emits the list
 * of entries. The mobile_money method instead swaps the fields for the M-Pesa panel, and refresh()
 * does nothing while that panel is visible.
 */
#include "app/ui/sales/payment_dialog.h"

#include "app/payments/relay_client.h"
#include "app/ui/sales/mpesa_panel.h"

#include "app/common/amounts.h"
#include "app/common/vat.h"
#include "app/ui/widgets/amount_input.h"
#include "app/ui/widgets/form_helpers.h"
#include "app/ui/widgets/widgets.h"

#include <QApplication>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QStackedWidget>
#include <QTimer>

#include <algorithm>

namespace kovira {

namespace {
QString iconFor(const QString& type)
{
    if (type == QLatin1String("cash"))
        return QStringLiteral("💵");
    if (type == QLatin1String("card"))
        return QStringLiteral("💳");
    if (type == QLatin1String("mobile_money"))
        return QStringLiteral("📱");
    if (type == QLatin1String("bank_transfer"))
        return QStringLiteral("🏦");
    if (type == QLatin1String("mpesa"))
        return QStringLiteral("📲");
    // A type not listed above still gets a button, with this general icon.
    return QStringLiteral("💰");
}

// Amounts arrive as doubles; the comparisons and subtractions here go through whole cents, so that
// binary rounding such as 8.120000000000001 cannot tip a result.
qint64 centsOf(double v)
{
    return amounts::cents(v);
}

// 1000 as "1000", 8.5 as "8.50": what a cashier would type.
QString plainAmount(double v)
{
    return centsOf(v) % 100 == 0 ? QString::number(centsOf(v) / 100) : QString::number(v, 'f', 2);
}
} // namespace

// Suggests the exact sum followed by up to four rounder ones a customer may hand over. For 350 the
// notes 50, 100 and 200 each lead to 400, which is kept once, then 500 and 1000 follow: 350, 400,
// 500, 1000. For 20 the list is 20, 50, 100, 200, 500, and 1000 is dropped because five are
// enough.
QList<double> PaymentDialog::quickCashAmounts(double due)
{
    QList<double> amounts{amounts::fromCents(qMax<qint64>(0, centsOf(due)))};
    const qint64 dueCents = centsOf(due);
    for (const qint64 note : {50, 100, 200, 500, 1000}) {
        const qint64 noteCents = note * 100;
        // Whole-number division drops the remainder, and the added one moves past an exact
        // multiple: 400 with note 200 gives 40000 / 20000 + 1 = 3, so 600, not 400 again.
        const qint64 next = (dueCents / noteCents + 1) * noteCents; // strictly above the due
        const double v = amounts::fromCents(next);
        if (!amounts.contains(v) && amounts.size() < 5)
            amounts.append(v);
    }
    // Sorting starts after the first element: rebuildQuickCash() labels index 0 "Exact", so the
    // due must stay there.
    std::sort(amounts.begin() + 1, amounts.end());
    return amounts;
}

PaymentDialog::PaymentDialog(OverlayRoot* root,
                             QList<PaymentMethod> methods,
                             std::function<QString(const QVariant&)> money,
                             std::function<mpesa::ConfigReading()> mpesaConfig)
    : ModalDialog(root, QStringLiteral("Process Payment")), m_methods(std::move(methods)), m_money(std::move(money))
{
    setObjectName(QStringLiteral("paymentDialog"));
    // Closing leaves the object alive, so one dialog serves sale after sale through openFor(), and
    // a prompt that is still out keeps its panel.
    setAttribute(Qt::WA_DeleteOnClose, false);
    QWidget* b = body();
    auto* banner = new QFrame(b);
    banner->setObjectName(QStringLiteral("amountDueBanner"));
    // One line: the figure beside its caption leaves room for the parts and the change.
    auto* bl = new QHBoxLayout(banner);
    bl->addWidget(ui::label(QStringLiteral("Amount Due"), QStringLiteral("figureCaption"), banner), 1);
    m_dueLabel = ui::label(QString(), QStringLiteral("amountDue"), banner);
    m_dueLabel->setProperty("figure", true);
    bl->addWidget(m_dueLabel);
    bodyLayout()->addWidget(banner);

    // Parts taken so far, each removable, and what they leave due.
    m_partsBox = new QFrame(b);
    m_partsBox->setObjectName(QStringLiteral("paymentParts"));
    auto* partsOuter = new QVBoxLayout(m_partsBox);
    partsOuter->setContentsMargins(0, 0, 0, 0);
    m_partsLayout = new QVBoxLayout;
    m_partsLayout->setSpacing(4);
    partsOuter->addLayout(m_partsLayout);
    m_stillDue = ui::label(QString(), QStringLiteral("stillDue"), m_partsBox);
    partsOuter->addWidget(m_stillDue);
    m_partsBox->hide();
    bodyLayout()->addWidget(m_partsBox);

    auto* methodsCaption = ui::label(
        QStringLiteral("Payment Method  (press 1–%1 when not in a field, Alt+1–%1 in one)").arg(m_methods.size()),
        QStringLiteral("fieldLabel"), b);
    bodyLayout()->addWidget(methodsCaption);
    // The widgets gathered in m_paymentFields are the ones enterMpesa() hides to make room for the
    // panel. A new payment field in the body has to join this list, or it stays on screen beside
    // the panel.
    m_paymentFields << methodsCaption;
    // Three to a row: five methods side by side do not fit the card.
    auto* methodsRow = new QGridLayout;
    for (int i = 0; i < m_methods.size(); ++i) {
        const PaymentMethod& m = m_methods.at(i);
        auto* button = ui::button(QStringLiteral("%1 %2  %3").arg(iconFor(m.type), m.name).arg(i + 1),
                                  QStringLiteral("method_%1").arg(i + 1), b);
        button->setProperty("methodButton", true);
        button->setMinimumHeight(48);
        // The index is captured by value and matches the position in m_methods, as the number keys
        // do, so buttons and methods must keep the same order.
        connect(button, &QPushButton::clicked, this, [this, i] { selectMethod(i); });
        methodsRow->addWidget(button, i / 3, i % 3);
        m_methodButtons << button;
        m_paymentFields << button;
    }
    bodyLayout()->addLayout(methodsRow);

    m_amountLabel = ui::label(QString(), QStringLiteral("fieldLabel"), b);
    bodyLayout()->addWidget(m_amountLabel);
    m_amount = new QLineEdit(b);
    m_amount->setObjectName(QStringLiteral("paymentAmount"));
    bodyLayout()->addWidget(m_amount);
    m_amountProblem = ui::fieldError(QStringLiteral("paymentAmountProblem"), b);
    m_amountProblem->setWordWrap(true);
    bodyLayout()->addWidget(m_amountProblem);
    m_input = new AmountInput(m_amount, m_amountProblem, amounts::Rule{});

    // Quick cash (cash) and the reference (other methods) take turns in one place.
    auto* slot = new QStackedWidget(b);
    slot->setObjectName(QStringLiteral("paymentSlot"));
    m_quickCash = new QWidget(slot);
    m_quickCash->setObjectName(QStringLiteral("quickCash"));
    m_quickLayout = new QHBoxLayout(m_quickCash);
    m_quickLayout->setContentsMargins(0, 0, 0, 0);
    slot->addWidget(m_quickCash);

    m_referenceBox = new QWidget(slot);
    auto* rl = new QVBoxLayout(m_referenceBox);
    rl->setContentsMargins(0, 0, 0, 0);
    m_referenceLabel = ui::label(QStringLiteral("Reference Number"), QStringLiteral("fieldLabel"), m_referenceBox);
    rl->addWidget(m_referenceLabel);
    m_reference = new QLineEdit(m_referenceBox);
    m_reference->setObjectName(QStringLiteral("paymentReference"));
    m_reference->setPlaceholderText(QStringLiteral("e.g. QJN2T4XY8"));
    rl->addWidget(m_reference);
    m_tillHint = ui::label(QString(), QStringLiteral("fieldHint"), m_referenceBox);
    m_tillHint->setObjectName(QStringLiteral("tillHint"));
    rl->addWidget(m_tillHint);
    slot->addWidget(m_referenceBox);
    // The blank page is for methods with neither quick cash nor a reference, such as card; the
    // stack keeps its place in the layout.
    auto* nothing = new QWidget(slot);
    slot->addWidget(nothing);
    m_slot = slot;
    m_slotEmpty = nothing;
    bodyLayout()->addWidget(slot);
    // An M-Pesa code is upper-cased as it is typed, the cursor where it was.
    connect(m_reference, &QLineEdit::textEdited, this, [this](const QString& typed) {
        if (selectedType() != QLatin1String("mpesa"))
            return;
        const QString code = mpesaCodeText(typed);
        if (code != typed) {
            const int cursor = qMin(int(code.size()), m_reference->cursorPosition());
            m_reference->setText(code);
            m_reference->setCursorPosition(cursor);
        }
        refresh();
    });

    m_changeBox = new QFrame(b);
    m_changeBox->setObjectName(QStringLiteral("changeBox"));
    auto* cl = new QHBoxLayout(m_changeBox);
    cl->addWidget(ui::label(QStringLiteral("Change"), QStringLiteral("fieldLabel"), m_changeBox), 1);
    m_change = ui::label(QString(), QStringLiteral("changeAmount"), m_changeBox);
    m_change->setProperty("figure", true);
    cl->addWidget(m_change);
    bodyLayout()->addWidget(m_changeBox);

    // For a business customer who asks for an invoice with its PIN; most sales leave it empty.
    // Folded away behind a button until asked for.
    m_pinRow = new QWidget(b);
    auto* pinRow = new QHBoxLayout(m_pinRow);
    pinRow->setContentsMargins(0, 0, 0, 0);
    auto* pinLabel = ui::label(QStringLiteral("Customer Tax PIN"), QStringLiteral("fieldLabel"), m_pinRow);
    pinLabel->setWordWrap(false);
    pinRow->addWidget(pinLabel);
    m_taxPin = new QLineEdit(m_pinRow);
    m_taxPin->setObjectName(QStringLiteral("customerTaxPin"));
    m_taxPin->setPlaceholderText(QStringLiteral("optional — e.g. P051234567X"));
    m_taxPin->setMaxLength(14);
    pinRow->addWidget(m_taxPin, 1);
    m_pinRow->hide();
    bodyLayout()->addWidget(m_pinRow);
    m_addPin = ui::button(QStringLiteral("+ Tax PIN"), QStringLiteral("addTaxPin"), this);
    m_addPin->setProperty("secondary", true);
    m_addPin->setToolTip(QStringLiteral("Print a business customer's tax PIN on the receipt"));
    connect(m_addPin, &QPushButton::clicked, this, [this] {
        // The row is shown before the focus is set, because a hidden field cannot take the
        // keyboard.
        m_pinRow->show();
        m_addPin->hide();
        m_taxPin->setFocus();
    });
    connect(m_taxPin, &QLineEdit::textEdited, this, [this](const QString& typed) {
        const QString pin = vat::pinText(typed);
        if (pin != typed) {
            const int cursor = qMin(int(pin.size()), m_taxPin->cursorPosition());
            m_taxPin->setText(pin);
            m_taxPin->setCursorPosition(cursor);
        }
        // This field has no textChanged connection, so the handler itself must call refresh() to
        // update the PIN message and the buttons.
        refresh();
    });

    auto* cancel = ui::button(QStringLiteral("Cancel (Esc)"), QStringLiteral("paymentCancel"), this);
    cancel->setProperty("secondary", true);
    m_addPart = ui::button(QStringLiteral("Add Part (Enter)"), QStringLiteral("paymentAddPart"), this);
    m_addPart->setProperty("secondary", true);
    m_addPart->setToolTip(QStringLiteral("Take this amount now and pay the rest another way"));
    connect(m_addPart, &QPushButton::clicked, this, [this] { addPart(); });
    m_complete = ui::button(QStringLiteral("Complete (Enter)"), QStringLiteral("paymentComplete"), this);
    m_complete->setProperty("primary", true);
    m_mpesa = ui::button(QStringLiteral("📱 Pay with M-Pesa"), QStringLiteral("payWithMpesa"), this);
    m_mpesa->setProperty("primary", true);
    m_mpesa->setEnabled(bool(mpesaConfig));
    // Without a configuration source there is no panel: m_panel must then be null, which is why
    // its users test it first, and the M-Pesa button stays disabled. The relay client gets the
    // dialog as parent and is deleted with it.
    if (mpesaConfig) {
        const auto money = m_money;
        m_panel = new MpesaPanel(
            std::move(mpesaConfig), [money](double v) { return money(v); }, new RelayClient(3000, 40, 15000, this), b);
        m_panel->hide();
        bodyLayout()->addWidget(m_panel);
        connect(m_panel, &MpesaPanel::back, this, &PaymentDialog::leaveMpesa);
        // The confirmed amount, with the M-Pesa receipt number on record; the till decides
        // whether the cart it was for is still the one on the till.
        connect(m_panel, &MpesaPanel::paid, this, &PaymentDialog::mpesaPaid);
        connect(m_mpesa, &QPushButton::clicked, this, &PaymentDialog::enterMpesa);
    }
    m_paymentFields << m_partsBox << m_amountLabel << m_amount << m_amountProblem << m_slot << m_changeBox << m_pinRow
                    << m_addPin;
    // Switching methods shows and hides fields: their room is kept, so the card neither
    // grows nor moves under the cashier's hand.
    for (QWidget* w : {static_cast<QWidget*>(m_amountLabel), static_cast<QWidget*>(m_amount), m_changeBox}) {
        QSizePolicy policy = w->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        w->setSizePolicy(policy);
    }
    // The PIN button goes in at position 0, ahead of whatever the footer holds; the others are
    // appended in the order they appear.
    footer()->insertWidget(0, m_addPin);
    footer()->addWidget(cancel);
    footer()->addWidget(m_addPart);
    footer()->addWidget(m_mpesa);
    footer()->addWidget(m_complete);

    connect(cancel, &QPushButton::clicked, this, &ModalDialog::closeRequested);
    connect(m_complete, &QPushButton::clicked, this, &PaymentDialog::complete);
    // textChanged, unlike textEdited, also fires for setText(), so quick cash buttons and
    // prefilled amounts refresh the dialog just as typing does.
    connect(m_amount, &QLineEdit::textChanged, this, &PaymentDialog::refresh);
    // Enter in a field is handled here once; the key then reaches the dialog, which leaves it.
    connect(m_amount, &QLineEdit::returnPressed, this, &PaymentDialog::enterPressed);
    connect(m_reference, &QLineEdit::returnPressed, this, &PaymentDialog::enterPressed);
    connect(m_taxPin, &QLineEdit::returnPressed, this, &PaymentDialog::enterPressed);
    // Alt+1–9 picks a method without leaving the field: the rest of a split is paid by keys.
    m_amount->installEventFilter(this);
    m_reference->installEventFilter(this);
}

bool PaymentDialog::eventFilter(QObject* watched, QEvent* event)
{
    if ((watched == m_amount || watched == m_reference) && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Alt+3 becomes index 2. A digit beyond the last method is ignored by selectMethod() but
        // still consumed here, so the key does not reach the field.
        if ((key->modifiers() & Qt::AltModifier) && key->key() >= Qt::Key_1 && key->key() <= Qt::Key_9) {
            selectMethod(key->key() - Qt::Key_1);
            return true;
        }
    }
    return ModalDialog::eventFilter(watched, event);
}

// Decides what Enter means from the current state. With 500 still due, 300 becomes a part and the
// dialog stays open for the other 200, while 500 goes to complete(). If addPart() refuses,
// complete() runs its own checks and does nothing with an amount that is not valid.
void PaymentDialog::enterPressed()
{
    if (m_panel && m_panel->isVisible())
        return; // the panel's own field and buttons take Enter
    if (selectedType() == QLatin1String("mobile_money"))
        enterMpesa();
    else if (!coversRest() && addPart())
        return;
    else
        complete();
}

void PaymentDialog::setTillText(const QString& text)
{
    // Only the text is stored here; refresh() decides on its next run whether the hint shows,
    // which needs the mpesa method and a text that is not empty.
    m_tillHint->setText(text);
}

// The rest after the parts taken, summed in cents and held at zero or above: 1000 due with parts
// of 300 and 200.50 gives 100000 - 50050 = 49950, so 499.50. The amount being typed is not
// counted.
double PaymentDialog::stillDue() const
{
    qint64 taken = 0;
    for (const PaymentEntry& p : m_taken)
        taken += centsOf(p.amount);
    return amounts::fromCents(qMax<qint64>(0, centsOf(m_due) - taken));
}

// Builds an entry from the fields without checking it: an unreadable amount becomes 0, so callers
// test validity first. Cash carries the sum tendered, not the sum owed, so 1000 handed over for
// 850 is recorded as 1000.
PaymentEntry PaymentDialog::currentEntry() const
{
    const QString type = selectedType();
    const QString reference = type == QLatin1String("mpesa") ? mpesaCodeText(m_reference->text()) : m_reference->text();
    return PaymentEntry{type, m_input->reading().value.value_or(0), reference};
}

// Returns the first reason the typed entry cannot be taken, or an empty text. An amount below the
// rest is no problem here, since it can become a part; coversRest() answers that question
// separately.
QString PaymentDialog::entryProblem() const
{
    const amounts::Reading amount = m_input->reading();
    if (!amount.ok())
        return amount.error;
    const QString type = selectedType();
    const double rest = stillDue();
    // With 500 still due, 600 in cash passes and leaves 100 change, while 600 by another method is
    // refused.
    if (type != QLatin1String("cash") && centsOf(*amount.value) > centsOf(rest))
        return QStringLiteral("Only cash gives change: at most %1 by %2").arg(m_money(rest), paymentMethodWord(type));
    if (type == QLatin1String("mpesa")) {
        const QString code = mpesaCodeText(m_reference->text());
        if (!isMpesaCode(code))
            return code.size() < 10 ? QStringLiteral("Type the 10-letter M-Pesa code from the customer's message")
                                    : QStringLiteral("An M-Pesa code is 10 letters and digits");
        // The code is compared with the reference of each part already taken, so one M-Pesa
        // payment cannot be counted twice within this sale.
        for (const PaymentEntry& p : m_taken)
            if (p.reference == code)
                return QStringLiteral("M-Pesa code %1 is already taken for this sale").arg(code);
    }
    return {};
}

bool PaymentDialog::coversRest() const
{
    const amounts::Reading amount = m_input->reading();
    return amount.ok() && amounts::covers(*amount.value, stillDue());
}

// Moves the typed entry into m_taken and returns whether it did, which enterPressed() relies on.
// The amount must be above zero and below the rest; one that covers the rest belongs to
// complete(), so a split ends there and not as a part with nothing left to pay.
bool PaymentDialog::addPart()
{
    if (m_busy || !isVisible() || m_methods.isEmpty() || selectedType() == QLatin1String("mobile_money"))
        return false;
    const amounts::Reading amount = m_input->reading();
    if (!amount.ok() || centsOf(*amount.value) <= 0 || coversRest() || !entryProblem().isEmpty())
        return false;
    PaymentEntry part = currentEntry();
    part.amount = amounts::round(part.amount);
    m_taken.append(part);
    // The part has to be in the list before these two calls: resetFields() fills in the new rest,
    // which stillDue() works out from m_taken.
    rebuildParts();
    resetFields();
    return true;
}

void PaymentDialog::removePart(int index)
{
    // The index comes from the row's button and holds for the list as it was when the rows were
    // built, which is why each change to m_taken is followed by rebuildParts().
    if (m_busy || index < 0 || index >= m_taken.size())
        return;
    m_taken.removeAt(index);
    rebuildParts();
    resetFields();
}

// Rebuilds the rows from m_taken instead of patching them, so each remove button captures its
// part's present position. The box is hidden when there are no parts.
void PaymentDialog::rebuildParts()
{
    ui::clearLayout(m_partsLayout);
    for (int i = 0; i < m_taken.size(); ++i) {
        const PaymentEntry& p = m_taken.at(i);
        auto* row = new QHBoxLayout;
        QString text = QStringLiteral("%1  %2").arg(paymentMethodWord(p.type), m_money(p.amount));
        if (!p.reference.isEmpty())
            text += QStringLiteral("  · ") + p.reference;
        auto* label = ui::label(text, QStringLiteral("paymentPart"), m_partsBox);
        row->addWidget(label, 1);
        auto* remove = ui::button(QStringLiteral("✕"), QStringLiteral("removePart_%1").arg(i + 1), m_partsBox);
        remove->setToolTip(QStringLiteral("Remove this part"));
        remove->setProperty("secondary", true);
        connect(remove, &QPushButton::clicked, this, [this, i] { removePart(i); });
        row->addWidget(remove);
        m_partsLayout->addLayout(row);
    }
    m_partsBox->setVisible(!m_taken.isEmpty());
}

void PaymentDialog::rebuildQuickCash()
{
    const double rest = stillDue();
    // refresh() comes here on each change of the amount, also when a quick cash button has just
    // filled it in. The rest does not depend on the typed text, so the buttons are left standing
    // unless a part or the total has changed.
    if (rest == m_quickFor)
        return;
    m_quickFor = rest;
    ui::clearLayout(m_quickLayout);
    const QList<double> sums = quickCashAmounts(rest);
    for (int i = 0; i < sums.size(); ++i) {
        const double v = sums.at(i);
        // Only the piece after the last space is kept to save width: a formatted "KSh 1,000" would
        // read "1,000". A format without spaces is shown whole.
        auto* button = ui::button(i == 0 ? QStringLiteral("Exact") : m_money(v).section(u' ', -1),
                                  i == 0 ? QStringLiteral("quickCash_exact")
                                         : QStringLiteral("quickCash_%1").arg(centsOf(v) / 100),
                                  m_quickCash);
        button->setProperty("secondary", true);
        button->setFocusPolicy(Qt::NoFocus); // the keys stay in the amount field
        connect(button, &QPushButton::clicked, this, [this, v] {
            m_amount->setText(plainAmount(v));
            m_amount->setFocus();
        });
        m_quickLayout->addWidget(button);
    }
    m_quickLayout->addStretch();
}

// An empty text stands for no method at all; it matches none of the type names tested elsewhere.
QString PaymentDialog::selectedType() const
{
    return m_selected < m_methods.size() ? m_methods.at(m_selected).type : QString();
}

void PaymentDialog::openFor(double amountDue)
{
    if (m_panel && m_panel->isVisible() && m_panel->waiting()) {
        open(); // back to the wait that is still under way
        return;
    }
    leaveMpesa();
    // For an unchanged total this call returns at once and refills nothing. After two sales of 500
    // in a row the amount is still empty from complete(), so the lines below put 500.00 back for a
    // method other than cash.
    setAmountDue(amountDue);
    // Emptied after the last sale: a card or transfer amount is the amount due again, also
    // when this total equals the last one.
    if (m_amount->text().isEmpty() && selectedType() != QLatin1String("cash"))
        m_amount->setText(QString::number(stillDue(), 'f', 2));
    // Opening comes before the focus is chosen, because isVisible() is false for a field whose
    // dialog is not shown.
    open();
    refresh();
    // At once: a cashier typing the amount right after F2 must not lose the first keys; with
    // M-Pesa chosen, Enter on its button opens the panel.
    if (m_amount->isVisible())
        m_amount->setFocus();
    else if (m_mpesa->isVisible())
        m_mpesa->setFocus();
    focusAmountSoon();
}

void PaymentDialog::focusAmountSoon()
{
    // Only while the dialog still shows: a sale completed meanwhile hides it, and the focus
    // must stay with the completed-sale dialog.
    QTimer::singleShot(50, this, [this] {
        if (selectedType() == QLatin1String("mpesa") && m_reference->isVisible())
            m_reference->setFocus(); // the amount is filled in; the code is what is typed
        else if (m_amount->isVisible())
            m_amount->setFocus();
        else if (m_mpesa->isVisible()) // back from the M-Pesa panel: Enter sends again
            m_mpesa->setFocus();
    });
}

// An unchanged total keeps the parts and the typed text. With a real change, 300 taken towards
// 1000 is dropped when the total becomes 1200, and the full 1200 is due again. m_due is set first
// because the calls below work from it.
void PaymentDialog::setAmountDue(double amountDue)
{
    if (amountDue == m_due)
        return;
    m_due = amountDue;
    // Parts were taken against the old total: the cashier takes them again for the new one.
    m_taken.clear();
    rebuildParts();
    if (m_panel && m_panel->isVisible())
        m_panel->setAmountDue(amountDue);
    resetFields();
}

void PaymentDialog::selectMethod(int index)
{
    if (index < 0 || index >= m_methods.size())
        return;
    m_selected = index;
    resetFields();
}

void PaymentDialog::resetFields()
{
    const QString type = selectedType();
    // Cash starts empty, since the sum handed over is not known; the other methods start with the
    // rest, so a full payment needs no typing.
    m_amount->setText(type == QLatin1String("cash") ? QString() : QString::number(stillDue(), 'f', 2));
    m_reference->clear();
    // Needed even after setText(): an unchanged text emits no textChanged, yet the method or the
    // parts may differ.
    refresh();
    focusAmountSoon();
}

// While busy, isValid(), addPart() and removePart() refuse, so the payment cannot change or be
// sent twice, and hideEvent() keeps the parts.
void PaymentDialog::setBusy(bool busy)
{
    m_busy = busy;
    m_complete->setText(busy ? QStringLiteral("Completing…") : QStringLiteral("Complete (Enter)"));
    refresh();
}

// Tells whether complete() may go ahead: the typed amount must cover the rest, and neither the
// entry nor the PIN may have a problem. mobile_money is refused because its payment is reported by
// the panel.
bool PaymentDialog::isValid() const
{
    const amounts::Reading amount = m_input->reading();
    if (m_busy || !amount.ok() || m_methods.isEmpty() || selectedType() == QLatin1String("mobile_money"))
        return false;
    // At the cents shown: 8.12 pays 8.120000000000001.
    return amounts::covers(*amount.value, stillDue()) && entryProblem().isEmpty() && pinProblem().isEmpty();
}

// An empty PIN is accepted, because the field is optional; a PIN that was typed has to pass
// vat::isPin().
QString PaymentDialog::pinProblem() const
{
    const QString pin = customerTaxPin();
    return pin.isEmpty() || vat::isPin(pin) ? QString() : QString::fromLatin1(vat::kPinProblem);
}

QString PaymentDialog::customerTaxPin() const
{
    return vat::pinText(m_taxPin->text());
}

void PaymentDialog::clearCustomerTaxPin()
{
    m_taxPin->clear();
    m_pinRow->hide();
    m_addPin->show();
    // clear() does not emit textEdited, so the state is brought up to date by hand.
    refresh();
}

bool PaymentDialog::needsConfirmation(double tendered, double due)
{
    // Catches a slip such as extra zeros. For 500 due the limit is the larger of 5000 and 10500,
    // so more than 10500 asks; for 2000 it is the larger of 20000 and 12000, so more than 20000
    // asks.
    return tendered > qMax(due * 10, due + 10000);
}

// Derives the labels, visible fields, messages and enabled buttons from the current state. It
// leaves at once while the panel is visible, since it would otherwise show fields that
// enterMpesa() has just hidden.
void PaymentDialog::refresh()
{
    if (m_panel && m_panel->isVisible())
        return; // the panel owns the dialog until Back
    const QString type = selectedType();
    const double rest = stillDue();
    m_dueLabel->setText(m_money(m_due));
    m_stillDue->setText(QStringLiteral("Still due: ") + m_money(rest));
    for (int i = 0; i < m_methodButtons.size(); ++i) {
        // A style sheet does not follow a changed property by itself, so the button is repolished,
        // and only when its state really changes, as this runs on each keystroke.
        if (m_methodButtons[i]->property("active").toBool() != (i == m_selected)) {
            m_methodButtons[i]->setProperty("active", i == m_selected);
            ui::repolish(m_methodButtons[i]);
        }
    }
    const bool mobile = type == QLatin1String("mobile_money");
    const bool cash = type == QLatin1String("cash");
    const bool code = type == QLatin1String("mpesa");
    m_amountLabel->setVisible(!mobile);
    m_amount->setVisible(!mobile);
    m_amountLabel->setText(cash ? QStringLiteral("Cash Tendered") : QStringLiteral("Amount"));
    m_amount->setPlaceholderText(QString::number(rest, 'f', 2));
    if (cash)
        rebuildQuickCash();
    const bool reference = !cash && type != QLatin1String("card") && !mobile;
    m_slot->setCurrentWidget(cash ? m_quickCash : reference ? m_referenceBox : m_slotEmpty);
    m_referenceLabel->setText(code ? QStringLiteral("M-Pesa Code") : QStringLiteral("Reference Number"));
    m_reference->setPlaceholderText(code ? QStringLiteral("e.g. QJN2T4XY8A") : QStringLiteral("e.g. QJN2T4XY8"));
    // 32767 is the default limit of QLineEdit, which puts the field back to normal for the other
    // methods.
    m_reference->setMaxLength(code ? 14 : 32767);
    m_tillHint->setVisible(code && !m_tillHint->text().isEmpty());
    const double tendered = m_input->reading().value.value_or(0);
    m_changeBox->setVisible(cash && amounts::covers(tendered, rest) && tendered > 0);
    // Change in whole cents: 8.12 for 8.120000000000001 gives 0.00, never -0.00.
    m_change->setText(m_money(double(qMax<qint64>(0, centsOf(tendered) - centsOf(rest))) / 100.0));

    // A typed amount that cannot be taken says why (an M-Pesa code only once it is typed out).
    const QString problem = m_input->reading().ok() ? entryProblem() : QString();
    const bool codeUnfinished = code && mpesaCodeText(m_reference->text()).size() < 10;
    if (!problem.isEmpty() && !codeUnfinished) {
        m_amountProblem->setText(problem);
        m_amountProblem->show();
    } else if (m_input->reading().ok() && m_askedFor.isEmpty()) {
        m_amountProblem->hide();
    }
    if (problem.isEmpty() && !pinProblem().isEmpty() && !codeUnfinished) {
        m_amountProblem->setText(pinProblem());
        m_amountProblem->show();
    }
    if (mobile && !m_taken.isEmpty()) {
        m_amountProblem->setText(QStringLiteral("The M-Pesa prompt pays a whole sale: remove the parts taken, or take "
                                                "the rest with Lipa na M-Pesa and its code."));
        m_amountProblem->show();
    }

    m_complete->setVisible(!mobile);
    m_mpesa->setVisible(mobile);
    // A prompt's money must become a sale: not with a PIN the sale would refuse.
    m_mpesa->setEnabled(m_panel && m_taken.isEmpty() && pinProblem().isEmpty());
    m_complete->setEnabled(isValid());
    // True for a sum above zero that falls short of the rest and has no problem. Complete is
    // disabled in that case, so Add Part takes the primary look, in step with what Enter does.
    const bool part = !mobile && tendered > 0 && !coversRest() && problem.isEmpty();
    m_addPart->setVisible(!mobile);
    m_addPart->setEnabled(!m_busy && part);
    m_addPart->setProperty("primary", part);
    m_addPart->setProperty("secondary", !part);
    ui::repolish(m_addPart);
}

void PaymentDialog::complete()
{
    if (!isVisible() || !isValid())
        return;
    const double amount = *m_input->reading().value;
    const double rest = stillDue();
    // With 500 due and 20000 typed, the first press stores the text and shows a change of 19500.
    // The second press finds the same text in m_askedFor and goes on; a different large amount is
    // asked about again.
    if (selectedType() == QLatin1String("cash") && needsConfirmation(amount, rest) && m_askedFor != m_amount->text()) {
        // Asked once; the same amount confirmed by the next press completes. Typing clears it.
        m_askedFor = m_amount->text();
        m_amountProblem->setText(QStringLiteral("Change of %1 — check the amount. Press Complete again to confirm.")
                                     .arg(m_money(amount - rest)));
        m_amountProblem->show();
        return;
    }
    m_askedFor.clear();
    QList<PaymentEntry> payments = m_taken; // kept until the sale stands: a failed write is tried again
    // The typed entry comes last, after the parts. It has to be read before the two fields are
    // cleared, and they are cleared before the signal, so receivers find them empty.
    payments.append(currentEntry());
    m_amount->clear();
    m_reference->clear();
    emit completed(payments);
}

void PaymentDialog::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        const QWidget* focus = QApplication::focusWidget();
        // For these three fields returnPressed has already called enterPressed(), and a second
        // call could turn one key press into two payments steps. Enter is consumed either way and
        // does not reach the base class.
        if (focus != m_amount && focus != m_reference && focus != m_taxPin)
            enterPressed();
        return;
    }
    // In a text field the digit is input, so it picks a method only when the focus is elsewhere: 1
    // selects index 0.
    if (key >= Qt::Key_1 && key <= Qt::Key_9 && !qobject_cast<QLineEdit*>(QApplication::focusWidget())) {
        selectMethod(key - Qt::Key_1);
        return;
    }
    ModalDialog::keyPressEvent(event);
}

void PaymentDialog::enterMpesa()
{
    if (!m_panel || !isVisible() || selectedType() != QLatin1String("mobile_money") || m_panel->isVisible() ||
        !pinProblem().isEmpty())
        return;
    // Only fields that are visible now are remembered. Those hidden for another reason, such as a
    // folded PIN row, must not appear when leaveMpesa() shows the list again.
    m_hiddenByPanel.clear();
    for (QWidget* w : m_paymentFields)
        if (w->isVisible()) {
            m_hiddenByPanel << w;
            w->hide();
        }
    m_mpesa->hide();
    m_complete->hide();
    // Once the panel is visible refresh() stands aside, so nothing it does can bring the hidden
    // buttons back. The panel is started with the whole total from m_due.
    m_panel->show();
    m_panel->start(m_due);
}

void PaymentDialog::leaveMpesa()
{
    if (!m_panel || !m_panel->isVisible())
        return;
    m_panel->abandon();
    // The panel must be hidden before refresh() runs, or refresh() would return early. The
    // remembered fields are shown first and refresh() then corrects them and the two buttons for
    // the current state.
    m_panel->hide();
    for (QWidget* w : m_hiddenByPanel)
        w->show();
    m_hiddenByPanel.clear();
    refresh();
    focusAmountSoon();
}

void PaymentDialog::setMpesaLedger(MpesaLedger ledger)
{
    // Without a panel there is nobody to use the ledger, and it is dropped.
    if (m_panel)
        m_panel->setLedger(std::move(ledger));
}

void PaymentDialog::hideEvent(QHideEvent* event)
{
    // A prompt that is out is money that may move: closing the dialog (Escape, Cancel, a click
    // outside) leaves the wait running and its answer still arrives. Otherwise the panel goes.
    if (m_panel && m_panel->isVisible() && m_panel->waiting())
        m_panel->dialogClosed();
    else
        leaveMpesa();
    // Closed, or the sale stands: the parts go with it.
    if (!m_busy && !m_taken.isEmpty()) {
        m_taken.clear();
        rebuildParts();
        resetFields();
    }
    ModalDialog::hideEvent(event);
}

} // namespace kovira
