/*
 * Lists parked carts in a modal dialog, one card per cart in the order given, or a short notice
 * when there are none. The constructor builds the whole content once and changes no cart itself. A
 * press on a card's button emits resumeRequested or discardRequested with that cart, and acting on
 * it is left to the receiver.
 */
#include "app/ui/sales/parked_sales_dialog.h"

#include "app/common/formatters.h"
#include "app/sales/cart.h"
#include "app/ui/widgets/glyphs.h"
#include "app/ui/widgets/widgets.h"

#include <QFrame>
#include <QGridLayout>
#include <QLocale>

namespace kovira {

ParkedSalesDialog::ParkedSalesDialog(OverlayRoot* root,
                                     const QList<ParkedCart>& parked,
                                     const std::function<QString(const QVariant&)>& money)
    : ModalDialog(root, QStringLiteral("⏸ Parked Sales (%1)").arg(parked.size()))
{
    setObjectName(QStringLiteral("parkedDialog"));
    if (parked.isEmpty()) {
        // The object name, compared by content, picks the glyph label at size 36 for the icon and
        // a plain label for the text.
        for (const auto& [text, name] : {std::pair{"⏸", "emptyIcon"}, {"No parked sales", "pageText"}}) {
            QLabel* l = qstrcmp(name, "emptyIcon") == 0
                            ? ui::glyphLabel(QString::fromUtf8(text), 36, QString::fromLatin1(name), body())
                            : ui::label(QString::fromUtf8(text), QString::fromLatin1(name), body());
            l->setAlignment(Qt::AlignCenter);
            bodyLayout()->addWidget(l);
        }
    }
    for (const ParkedCart& p : parked) {
        auto* row = new QFrame(body());
        row->setObjectName(QStringLiteral("card"));
        auto* rl = new QGridLayout(row);
        // A stored cart that cannot be read counts as no lines, so its card still appears with "0
        // items" and can still be discarded.
        const qsizetype lines = cartFromJson(p.items_json).value_or(QList<CartLine>{}).size();
        const QDateTime at = format::fromStored(p.parked_at);
        rl->addWidget(ui::label(p.park_number, QStringLiteral("parkedNumber"), row), 0, 0);
        // One multi-argument call: a name holding "%2" stays as typed.
        rl->addWidget(ui::label(QStringLiteral("%1 · %2 %3")
                                    .arg(p.customer_name, QString::number(lines),
                                         lines == 1 ? QStringLiteral("item") : QStringLiteral("items")),
                                QStringLiteral("parkedSummary_%1").arg(p.park_number), row),
                      1, 0);
        // A stored time that is not valid leaves this label empty; a valid one is converted to
        // local time first.
        rl->addWidget(ui::label(at.isValid() ? QLocale::system().toString(at.toLocalTime().time(), QLocale::LongFormat)
                                             : QString(),
                                QStringLiteral("fieldHint"), row),
                      2, 0);
        rl->addWidget(ui::label(money(p.subtotal), QStringLiteral("parkedSubtotal"), row), 0, 1);
        auto* resume = ui::button(QStringLiteral("Resume"), QStringLiteral("resume_%1").arg(p.park_number), row);
        resume->setProperty("primary", true);
        auto* discard = ui::button(QStringLiteral("🗑"), QStringLiteral("discard_%1").arg(p.park_number), row);
        discard->setToolTip(QStringLiteral("Discard"));
        discard->setProperty("iconButton", true);
        rl->addWidget(resume, 1, 1);
        rl->addWidget(discard, 2, 1);
        // Both lambdas hold their own copy of the cart, because the list passed to the constructor
        // may be gone when a button is pressed.
        connect(resume, &QPushButton::clicked, this, [this, p] { emit resumeRequested(p); });
        connect(discard, &QPushButton::clicked, this, [this, p] { emit discardRequested(p); });
        bodyLayout()->addWidget(row);
    }
    addDoneButton(QStringLiteral("Close"), QStringLiteral("closeParked"));
}

} // namespace kovira
