/*
 * Tells the cashier that a sale went through, with its number, its total and any change due. The
 * sale record and the money function are used while the dialog is built and not kept; afterwards
 * the dialog needs just its New Sale button, which the Enter keys click.
 */
#include "app/ui/sales/completed_sale_dialog.h"

#include "app/ui/widgets/glyphs.h"
#include "app/ui/widgets/widgets.h"

#include <QFrame>
#include <QKeyEvent>
#include <QPushButton>

namespace kovira {

CompletedSaleDialog::CompletedSaleDialog(OverlayRoot* root,
                                         const SaleRecord& sale,
                                         const std::function<QString(const QVariant&)>& money)
    : ModalDialog(root, QStringLiteral("✓ Sale Complete"), Size::Small)
{
    setObjectName(QStringLiteral("saleCompleteDialog"));
    // The second value is the object name, and it also decides that the first entry is drawn as a
    // large glyph.
    for (const auto& [text, name] : {std::pair{QStringLiteral("🎉"), "doneEmoji"},
                                     {sale.number(), "completedNumber"},
                                     {money(sale.total()), "completedTotal"}}) {
        QLabel* l = qstrcmp(name, "doneEmoji") == 0 ? ui::glyphLabel(text, 44, QString::fromLatin1(name), body())
                                                    : ui::label(text, QString::fromLatin1(name), body());
        l->setAlignment(Qt::AlignCenter);
        bodyLayout()->addWidget(l);
    }
    // With 1000 paid on 850 the box shows 150; an exact payment gives no box at all.
    if (sale.change() > 0) {
        auto* box = new QFrame(body());
        box->setObjectName(QStringLiteral("changeBox"));
        auto* bl = new QHBoxLayout(box);
        bl->addWidget(ui::label(QStringLiteral("Change to give"), QStringLiteral("fieldLabel"), box), 1);
        auto* change = ui::label(money(sale.change()), QStringLiteral("completedChange"), box);
        change->setProperty("figure", true);
        bl->addWidget(change);
        bodyLayout()->addWidget(box);
    }
    m_newSale = addDoneButton(QStringLiteral("New Sale"), QStringLiteral("newSaleButton"));
}

void CompletedSaleDialog::keyPressEvent(QKeyEvent* event)
{
    // Return is the main key and Enter the one on the keypad. Both click the button, so keyboard
    // and mouse take the same way out; other keys go on to ModalDialog.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        m_newSale->click();
        return;
    }
    ModalDialog::keyPressEvent(event);
}

} // namespace kovira
