/*
 * Builds three pop-up dialogs for the sales screen: the finished sale, the list of parked sales
 * and the keyboard help. Each function creates a dialog on the given overlay root, fills its body,
 * opens it and returns the pointer at once; what the user does comes back later through the
 * callbacks. Two local helpers wire the closing, and both close the dialog before they run the
 * optional `closed` callback. The buttons of a parked sale only report their row, so closing or
 * refreshing that list is up to the caller.
 */
#include "app/ui/sales/pos_dialogs.h"

#include "app/shell/formatters.h"
#include "app/ui/widgets/modal_dialog.h"
#include "app/ui/widgets/widgets.h"

#include <QFrame>
#include <QGridLayout>
#include <QLocale>

namespace kovira::pos {

namespace {

// Adds the main button to the footer. The dialog is closed before `closed` runs, so the callback
// can move the focus or open something else without this dialog still being up. An empty callback
// is allowed.
QPushButton* closeButton(ModalDialog* dialog, const QString& text, const QString& name, std::function<void()> closed)
{
    auto* b = ui::button(text, name, dialog);
    b->setProperty("primary", true);
    dialog->footer()->addWidget(b);
    QObject::connect(b, &QPushButton::clicked, dialog, [dialog, closed] {
        dialog->close();
        if (closed)
            closed();
    });
    return b;
}

// The close button, the backdrop and Escape close the dialog and hand the focus back.
void closeOnRequest(ModalDialog* dialog, const std::function<void()>& closed)
{
    // The lambda keeps its own copy of `closed`, since the reference parameter may be gone by the
    // time the user closes the dialog.
    QObject::connect(dialog, &ModalDialog::closeRequested, dialog, [dialog, closed] {
        dialog->close();
        if (closed)
            closed();
    });
}

} // namespace

// Shows the number, the total and any change of a sale that is already recorded. Unlike the other
// two dialogs it does not connect closeRequested; here `closed` runs from the New Sale button
// alone, and the caller can connect the signal on the returned dialog.
ModalDialog* showCompletedSale(OverlayRoot& root,
                               const SaleRecord& sale,
                               const std::function<QString(const QVariant&)>& money,
                               std::function<void()> closed)
{
    auto* dialog = new ModalDialog(&root, QStringLiteral("✓ Sale Complete"), ModalDialog::Size::Small);
    dialog->setObjectName(QStringLiteral("saleCompleteDialog"));
    // The first entry spells out std::pair to fix the element type; the entries after it are
    // converted to that type.
    for (const auto& [text, name] : {std::pair{QStringLiteral("🎉"), "doneEmoji"},
                                     {sale.number(), "completedNumber"},
                                     {money(sale.total()), "completedTotal"}}) {
        auto* l = ui::label(text, QString::fromLatin1(name), dialog->body());
        l->setAlignment(Qt::AlignCenter);
        dialog->bodyLayout()->addWidget(l);
    }
    // The box appears only when there is money to hand back: 1,000 in cash for a total of 850
    // shows 150, an exact payment shows no box.
    if (sale.change() > 0) {
        auto* box = new QFrame(dialog->body());
        box->setObjectName(QStringLiteral("changeBox"));
        auto* bl = new QHBoxLayout(box);
        // The stretch of 1 gives the caption the spare width and pushes the amount to the right
        // edge.
        bl->addWidget(ui::label(QStringLiteral("Change to give"), QStringLiteral("fieldLabel"), box), 1);
        auto* change = ui::label(money(sale.change()), QStringLiteral("completedChange"), box);
        change->setProperty("figure", true);
        bl->addWidget(change);
        dialog->bodyLayout()->addWidget(box);
    }
    closeButton(dialog, QStringLiteral("New Sale"), QStringLiteral("newSaleButton"), std::move(closed));
    dialog->open();
    return dialog;
}

// Shows the parked sales as they were when the call was made; the list does not follow later
// changes. `resume` and `discard` are called without a check and must be set when there are rows,
// while `closed` may be empty.
ModalDialog* showParkedSales(OverlayRoot& root,
                             const SqlRows& parked,
                             const std::function<QString(const QVariant&)>& money,
                             std::function<void(const SqlRow&)> resume,
                             std::function<void(const SqlRow&)> discard,
                             std::function<void()> closed)
{
    auto* dialog = new ModalDialog(&root, QStringLiteral("⏸ Parked Sales (%1)").arg(parked.size()));
    dialog->setObjectName(QStringLiteral("parkedDialog"));
    // With no rows this placeholder fills the body and the loop below adds nothing.
    if (parked.isEmpty()) {
        for (const auto& [text, name] : {std::pair{"⏸", "emptyIcon"}, {"No parked sales", "pageText"}}) {
            auto* l = ui::label(QString::fromUtf8(text), QString::fromLatin1(name), dialog->body());
            l->setAlignment(Qt::AlignCenter);
            dialog->bodyLayout()->addWidget(l);
        }
    }
    for (const SqlRow& p : parked) {
        auto* row = new QFrame(dialog->body());
        row->setObjectName(QStringLiteral("card"));
        auto* rl = new QGridLayout(row);
        // Counts cart lines, not units: two products with five pieces each read "2 items". A cart
        // that cannot be parsed counts as 0 lines, so its row still appears and can be discarded.
        const qsizetype lines = cartFromJson(p.text(u"items_json")).value_or(QList<CartLine>{}).size();
        const QDateTime at = format::fromStored(p.text(u"parked_at"));
        // Column 0 holds the number, the summary and the time; column 1 holds the subtotal above
        // the two buttons.
        rl->addWidget(ui::label(p.text(u"park_number"), QStringLiteral("parkedNumber"), row), 0, 0);
        // One multi-argument call: a name holding "%2" stays as typed.
        rl->addWidget(ui::label(QStringLiteral("%1 · %2 %3")
                                    .arg(p.text(u"customer_name"), QString::number(lines),
                                         lines == 1 ? QStringLiteral("item") : QStringLiteral("items")),
                                QStringLiteral("parkedSummary_%1").arg(p.text(u"park_number")), row),
                      1, 0);
        // A stored time that cannot be read leaves the label blank. Only the time of day is shown,
        // in local time, so a sale parked on an earlier day looks the same as one from today.
        rl->addWidget(ui::label(at.isValid() ? QLocale::system().toString(at.toLocalTime().time(), QLocale::LongFormat)
                                             : QString(),
                                QStringLiteral("fieldHint"), row),
                      2, 0);
        rl->addWidget(ui::label(money(p.value(u"subtotal")), QStringLiteral("parkedSubtotal"), row), 0, 1);
        // The park number is part of the object name, which lets the buttons of different rows be
        // told apart.
        auto* resumeButton =
            ui::button(QStringLiteral("Resume"), QStringLiteral("resume_%1").arg(p.text(u"park_number")), row);
        resumeButton->setProperty("primary", true);
        auto* discardButton =
            ui::button(QStringLiteral("🗑"), QStringLiteral("discard_%1").arg(p.text(u"park_number")), row);
        discardButton->setToolTip(QStringLiteral("Discard"));
        discardButton->setProperty("iconButton", true);
        rl->addWidget(resumeButton, 1, 1);
        rl->addWidget(discardButton, 2, 1);
        // Each handler captures copies of the callback and the row, so neither depends on the
        // arguments after this function returns.
        QObject::connect(resumeButton, &QPushButton::clicked, dialog, [resume, p] { resume(p); });
        QObject::connect(discardButton, &QPushButton::clicked, dialog, [discard, p] { discard(p); });
        dialog->bodyLayout()->addWidget(row);
    }
    // `closed` is copied here and not moved, because the next line needs it too.
    closeButton(dialog, QStringLiteral("Close"), QStringLiteral("closeParked"), closed);
    closeOnRequest(dialog, closed);
    dialog->open();
    return dialog;
}

// Display only: no key is bound here, so a changed shortcut has to be changed in this list as
// well.
ModalDialog* showShortcutHelp(OverlayRoot& root, std::function<void()> closed)
{
    auto* dialog = new ModalDialog(&root, QStringLiteral("⌨ Keyboard Shortcuts"), ModalDialog::Size::Small);
    dialog->setObjectName(QStringLiteral("shortcutHelp"));
    // Created without a parent; the body layout takes ownership when the grid is added below.
    auto* grid = new QGridLayout;
    const QList<std::pair<const char*, const char*>> pairs = {{"F1", "Show this help"},
                                                              {"F2", "Charge / open payment"},
                                                              {"F3", "Park current sale"},
                                                              {"F4", "View parked sales"},
                                                              {"/", "Focus search bar"},
                                                              {"Enter (in search)", "Add matched product"},
                                                              {"Esc", "Clear search / cart / close modal"},
                                                              {"↑ / ↓", "Select cart item"},
                                                              {"+ / –", "Increase / decrease qty"},
                                                              {"Delete", "Remove selected cart item"},
                                                              {"1–9 (in payment)", "Select payment method"},
                                                              {"Enter (in payment)", "Complete sale"}};
    // The list index is also the grid row, so the order of the pairs is the order on screen. The
    // texts are read as UTF-8 because the arrows and dashes are outside Latin-1.
    for (int i = 0; i < pairs.size(); ++i) {
        grid->addWidget(ui::label(QString::fromUtf8(pairs.at(i).first), QStringLiteral("shortcutKey"), dialog->body()),
                        i, 0);
        grid->addWidget(ui::label(QString::fromUtf8(pairs.at(i).second), QStringLiteral("pageText"), dialog->body()), i,
                        1);
    }
    dialog->bodyLayout()->addLayout(grid);
    closeButton(dialog, QStringLiteral("Close"), QStringLiteral("closeHelp"), closed);
    closeOnRequest(dialog, closed);
    dialog->open();
    return dialog;
}

} // namespace kovira::pos
