/*
 * Lays out the cart side of the till and keeps it in step with PosController, which owns the cart,
 * the selection and the totals. Clicks on a line and edits of the discount go to the controller;
 * its cartChanged signal then runs refresh(), which rereads everything shown. Park, Clear and
 * Charge are passed on as signals for the owner to act on. Nothing here works out an amount, so a
 * new figure belongs in the controller's totals.
 */
#include "app/ui/sales/cart_panel.h"
#include "app/common/setting_keys.h"

#include "app/sales/pos_controller.h"
#include "app/ui/sales/cart_view.h"
#include "app/ui/widgets/glyphs.h"
#include "app/ui/widgets/widgets.h"

#include <QLineEdit>
#include <QListView>
#include <QVBoxLayout>

namespace kovira {

// The controller is kept by reference and must outlive the panel. The money function is used for
// the totals here and copied to the delegate for the lines.
CartPanel::CartPanel(PosController& controller, std::function<QString(const QVariant&)> money, QWidget* parent)
    : QFrame(parent), m_controller(controller), m_money(std::move(money))
{
    setObjectName(QStringLiteral("cartPanel"));
    auto* cl = new QVBoxLayout(this);
    auto* header = new QHBoxLayout;
    m_title = ui::label(QString(), QStringLiteral("cartTitle"), this);
    header->addWidget(m_title, 1);
    m_park = ui::button(QStringLiteral("Park [F3]"), QStringLiteral("parkButton"), this);
    m_park->setToolTip(QStringLiteral("Park sale (F3)"));
    m_clear = ui::button(QStringLiteral("Clear"), QStringLiteral("clearCartButton"), this);
    for (QPushButton* b : {m_park, m_clear}) {
        b->setProperty("secondary", true);
        header->addWidget(b);
    }
    cl->addLayout(header);

    // This placeholder and the list below have the same stretch, and refresh() shows one and hides
    // the other, so they take turns in the same space.
    m_empty = new QWidget(this);
    auto* el = new QVBoxLayout(m_empty);
    // Pairs of text and object name. The name also picks the kind of label: "emptyIcon" becomes a
    // 36-size glyph, the rest are plain labels.
    for (const auto& [text, name] : {std::pair{"🛒", "emptyIcon"},
                                     {"Cart is empty.", "cartEmptyText"},
                                     {"Tap a product or scan a barcode.", "pageText"},
                                     {"Press [/] to focus search", "fieldHint"}}) {
        QLabel* l = qstrcmp(name, "emptyIcon") == 0
                        ? ui::glyphLabel(QString::fromUtf8(text), 36, QString::fromLatin1(name), m_empty)
                        : ui::label(QString::fromUtf8(text), QString::fromLatin1(name), m_empty);
        l->setAlignment(Qt::AlignCenter);
        el->addWidget(l);
    }
    cl->addWidget(m_empty, 1);

    m_model = new CartModel(controller, this);
    m_view = new QListView(this);
    m_view->setObjectName(QStringLiteral("cartLines"));
    m_view->setModel(m_model);
    // A view does not take ownership of its delegate, so the view is made its parent to have it
    // deleted along with it.
    auto* delegate = new CartLineDelegate(m_money, m_view);
    m_view->setItemDelegate(delegate);
    m_view->setFrameShape(QFrame::NoFrame);
    // The selected line lives in the controller and is painted through SelectedRole, so the view's
    // own selection is off. Without a focus policy, a click on a line leaves the keyboard focus
    // where it was.
    m_view->setSelectionMode(QAbstractItemView::NoSelection);
    m_view->setFocusPolicy(Qt::NoFocus);
    m_view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    cl->addWidget(m_view, 1);

    auto* totals = new QFrame(this);
    totals->setObjectName(QStringLiteral("totalsPanel"));
    auto* tl = new QVBoxLayout(totals);
    // Returns the row and its caption, because the tax row is hidden as a whole and has its
    // caption rewritten in refresh(); the other rows ignore the result.
    auto totalRow = [&](const QString& caption, QWidget* value) {
        auto* r = new QWidget(totals);
        auto* rl = new QHBoxLayout(r);
        rl->setContentsMargins(0, 0, 0, 0);
        auto* c = ui::label(caption, QStringLiteral("totalsCaption"), r);
        rl->addWidget(c, 1);
        rl->addWidget(value);
        tl->addWidget(r);
        return std::pair(r, c);
    };
    m_subtotal = ui::label(QString(), QStringLiteral("subtotalValue"), totals);
    totalRow(QStringLiteral("Subtotal"), m_subtotal);
    m_discount = new QLineEdit(QStringLiteral("0"), totals);
    m_discount->setObjectName(QStringLiteral("discountField"));
    m_discount->setFixedWidth(120);
    m_discount->setAlignment(Qt::AlignRight);
    totalRow(QStringLiteral("Discount"), m_discount);
    m_discountError =
        ui::label(QStringLiteral("Discount cannot be more than the subtotal"), QStringLiteral("discountError"), totals);
    m_discountError->setProperty("fieldError", true);
    m_discountError->hide();
    tl->addWidget(m_discountError);
    m_tax = ui::label(QString(), QStringLiteral("taxValue"), totals);
    std::tie(m_taxRow, m_taxLabel) = totalRow(QString(), m_tax);
    m_total = ui::label(QString(), QStringLiteral("totalValue"), totals);
    m_total->setProperty("figure", true);
    totalRow(QStringLiteral("Total"), m_total);
    m_charge = ui::button(QString(), QStringLiteral("chargeButton"), totals);
    m_charge->setProperty("primary", true);
    m_charge->setMinimumHeight(52);
    tl->addWidget(m_charge);
    cl->addWidget(totals);

    connect(m_park, &QPushButton::clicked, this, &CartPanel::parkClicked);
    connect(m_clear, &QPushButton::clicked, this, &CartPanel::clearClicked);
    connect(m_charge, &QPushButton::clicked, this, &CartPanel::chargeClicked);
    // textChanged also fires for text set by code, which textEdited would not, so resetDiscount()
    // reaches the controller by this same path. The initial "0" was set before this connection and
    // is not sent.
    connect(m_discount, &QLineEdit::textChanged, &m_controller, &PosController::setDiscountText);
    connect(delegate, &CartLineDelegate::buttonClicked, this, [this](int line, CartLineDelegate::Button b) {
        switch (b) {
        case CartLineDelegate::Button::Minus:
            m_controller.decrease(line);
            break;
        case CartLineDelegate::Button::Plus:
            m_controller.increase(line);
            break;
        case CartLineDelegate::Button::Remove:
            m_controller.remove(line);
            emit lineEdited();
            break;
        }
    });
    connect(delegate, &CartLineDelegate::lineClicked, &m_controller, &PosController::select);
    connect(&m_controller, &PosController::cartChanged, this, &CartPanel::refresh);
    // The highlight is part of the model's data, so a new selection needs the rows reread. The
    // index for scrolling is made after the reset, since a reset invalidates earlier ones, and a
    // negative line means none is selected.
    connect(&m_controller, &PosController::selectionChanged, this, [this] {
        m_model->refresh();
        if (m_controller.selectedLine() >= 0)
            m_view->scrollTo(m_model->index(m_controller.selectedLine()));
    });
    // Fills the captions and amounts left blank above, without waiting for a first change of the
    // cart.
    refresh();
}

// Setting the field is enough: its textChanged signal carries the "0" to the controller. If the
// field already reads "0", no signal follows.
void CartPanel::resetDiscount()
{
    m_discount->setText(QStringLiteral("0"));
}

// Safe to repeat at any time, as it derives the whole display from the controller and keeps
// nothing from the last run.
void CartPanel::refresh()
{
    m_model->refresh();
    const bool empty = m_controller.cart().isEmpty();
    m_empty->setVisible(empty);
    m_view->setVisible(!empty);
    m_park->setVisible(!empty);
    m_clear->setVisible(!empty);
    m_title->setText(QStringLiteral("🛒 Cart (%1)").arg(m_controller.cart().units()));

    const Totals t = m_controller.totals();
    const QString problem = m_controller.discountProblem();
    m_subtotal->setText(m_money(t.subtotal));
    m_taxRow->setVisible(t.taxEnabled);
    // Inside the prices the VAT is part of the total already; on top it is added to it.
    const QString taxName = settings::taxName.text(m_controller.settings());
    // With a tax named VAT at 16 the caption reads "VAT included" when prices contain it and "VAT
    // (16%)" when it is added on top.
    m_taxLabel->setText(t.inclusive ? QStringLiteral("%1 included").arg(taxName)
                                    : QStringLiteral("%1 (%2%)").arg(taxName).arg(t.taxRate));
    m_tax->setText(m_money(t.tax));
    m_total->setText(m_money(t.total));
    // An empty problem text means the discount is acceptable; it hides the message and clears the
    // field's invalid mark together.
    m_discountError->setText(problem);
    m_discountError->setVisible(!problem.isEmpty());
    m_discount->setProperty("invalid", !problem.isEmpty());
    // Qt does not re-evaluate style rules that depend on a dynamic property when that property
    // changes, so the field is repolished after it is set.
    ui::repolish(m_discount);
    m_charge->setText(QStringLiteral("Charge %1  [F2]").arg(m_money(t.total)));
    m_charge->setEnabled(m_controller.canCharge());
}

} // namespace kovira
