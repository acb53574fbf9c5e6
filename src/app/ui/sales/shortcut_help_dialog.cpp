/*
 * Fills a small modal dialog with a two-column table of keyboard shortcuts, the key on the left
 * and its effect on the right. The constructor does all the work and keeps no state; the base
 * dialog supplies the body and the closing button.
 */
#include "app/ui/sales/shortcut_help_dialog.h"

#include "app/ui/widgets/widgets.h"

#include <QGridLayout>

namespace kovira {

ShortcutHelpDialog::ShortcutHelpDialog(OverlayRoot* root)
    : ModalDialog(root, QStringLiteral("⌨ Keyboard Shortcuts"), Size::Small)
{
    setObjectName(QStringLiteral("shortcutHelp"));
    auto* grid = new QGridLayout;
    // These rows are plain text with no key handling behind them here, so a shortcut that changes
    // elsewhere has to be changed in this list too. Their order is the order on screen: "F1" has
    // index 0 and lands in grid row 0.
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
    for (int i = 0; i < pairs.size(); ++i) {
        // Entries such as "↑ / ↓" and "1–9 (in payment)" hold characters outside ASCII, so the
        // bytes must be decoded as UTF-8.
        grid->addWidget(ui::label(QString::fromUtf8(pairs.at(i).first), QStringLiteral("shortcutKey"), body()), i, 0);
        grid->addWidget(ui::label(QString::fromUtf8(pairs.at(i).second), QStringLiteral("pageText"), body()), i, 1);
    }
    bodyLayout()->addLayout(grid);
    addDoneButton(QStringLiteral("Close"), QStringLiteral("closeHelp"));
}

} // namespace kovira
