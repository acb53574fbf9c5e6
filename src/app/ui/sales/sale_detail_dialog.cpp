/*
 * Builds a one-time view of a sale: heading and status badge, table of lines, totals, payment
 * badges and footer buttons, stacked in that order by the constructor. Amounts go through the
 * caller's money formatter, so the currency style is decided outside. The dialog changes no sale
 * itself: its footer buttons emit signals, and the refund and void ones close the dialog first so
 * that the listener can open the next one. Which of those two are offered depends on both the
 * sale's own state and the mayUndo flag.
 */
#include "app/ui/sales/sale_detail_dialog.h"

#include "app/common/formatters.h"
#include "app/ui/widgets/tones.h"
#include "app/ui/widgets/widgets.h"

#include <QGridLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>

namespace kovira {

// The formatter is a parameter because the function is static and has no dialog to take it from.
// An empty reference drops its separator too, so such a payment ends at the amount.
QString SaleDetailDialog::paymentBadge(const PaymentEntry& p, const std::function<QString(const QVariant&)>& money)
{
    QString text = paymentMethodWord(p.type) + u' ' + money(p.amount);
    if (!p.reference.isEmpty())
        text += QStringLiteral(" · ") + p.reference;
    return text;
}

// Everything is read from the sale here, and the button handlers capture only the dialog. The
// caller may therefore drop the record afterwards, and a later change to the sale shows only in a
// new dialog.
SaleDetailDialog::SaleDetailDialog(OverlayRoot* root,
                                   const SaleRecord& sale,
                                   const std::function<QString(const QVariant&)>& money,
                                   bool mayUndo)
    : ModalDialog(root, QStringLiteral("Sale — ") + sale.number(), Size::Large)
{
    setObjectName(QStringLiteral("saleDialog"));
    QWidget* b = body();
    const QString state = sale.state();

    auto* head = new QHBoxLayout;
    auto* titles = new QVBoxLayout;
    titles->addWidget(ui::label(sale.number(), QStringLiteral("saleDetailNumber"), b));
    QString when = format::dateTime(sale.sale.created_at);
    if (!sale.customer_name.isEmpty())
        when += QStringLiteral(" · ") + sale.customer_name;
    titles->addWidget(ui::label(when, QStringLiteral("saleDetailWhen"), b));
    // The titles take the spare width (stretch 1), which pushes the badge, added with stretch 0,
    // to the far edge.
    head->addLayout(titles, 1);
    auto* badge = ui::label(ui::saleStatusLabel(state), QStringLiteral("saleDetailStatus"), b);
    badge->setProperty("badge", ui::saleStatusTone(state));
    head->addWidget(badge, 0, Qt::AlignTop);
    bodyLayout()->addLayout(head);

    // The row count is given up front because setItem fills only rows that already exist.
    auto* items = new QTableWidget(int(sale.items.size()), 4, b);
    items->setObjectName(QStringLiteral("saleDetailItems"));
    items->setHorizontalHeaderLabels(
        {QStringLiteral("Item"), QStringLiteral("Qty"), QStringLiteral("Price"), QStringLiteral("Total")});
    items->verticalHeader()->hide();
    items->setEditTriggers(QAbstractItemView::NoEditTriggers);
    items->setSelectionMode(QAbstractItemView::NoSelection);
    // This sets every section, then column 0 overrides it; in the other order this call would undo
    // the stretch.
    items->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    items->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int r = 0; r < sale.items.size(); ++r) {
        const SaleItem& i = sale.items.at(r);
        // Units already brought back are said beside the quantity sold.
        const QString quantity = i.quantity_returned > 0
                                     ? QStringLiteral("%1 (%2 returned)").arg(i.quantity).arg(i.quantity_returned)
                                     : QString::number(i.quantity);
        // The line total uses the quantity sold, not what is left: 5 sold at 100 with 2 returned
        // shows 500 beside "5 (2 returned)". Money given back appears in the "Refunded" row
        // instead.
        const QStringList cells = {i.name, quantity, money(i.unit_price), money(i.unit_price * double(i.quantity))};
        for (int c = 0; c < cells.size(); ++c) {
            auto* cell = new QTableWidgetItem(cells.at(c));
            if (c > 0)
                cell->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            items->setItem(r, c, cell);
        }
    }
    // As tall as its rows, up to a screenful; the dialog's body scrolls beyond that.
    items->setFixedHeight(qMin(280, items->horizontalHeader()->sizeHint().height() + 4 +
                                        int(sale.items.size()) * items->verticalHeader()->defaultSectionSize()));
    bodyLayout()->addWidget(items);

    auto* totals = new QGridLayout;
    // Each call takes the next free grid row, so optional rows that are left out leave no gap. The
    // row number is read before the widgets are added, because adding them raises rowCount.
    const auto row = [&](const QString& caption, const QString& value, const QString& name, bool strong = false) {
        const int r = totals->rowCount();
        auto* c =
            ui::label(caption, strong ? QStringLiteral("saleDetailTotalCaption") : QStringLiteral("figureCaption"), b);
        auto* v = ui::label(value, name, b);
        v->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        if (strong)
            v->setProperty("strong", true);
        totals->addWidget(c, r, 0);
        totals->addWidget(v, r, 1);
    };
    row(QStringLiteral("Subtotal"), money(sale.sale.subtotal), QStringLiteral("saleDetailSubtotal"));
    // The amount is positive and gets its minus sign here. Zero leaves the row out, as it does for
    // tax, change and refunds.
    if (sale.sale.discount_amount > 0)
        row(QStringLiteral("Discount"), QStringLiteral("−") + money(sale.sale.discount_amount),
            QStringLiteral("saleDetailDiscount"));
    if (sale.sale.tax_amount > 0)
        row(QStringLiteral("Tax"), money(sale.sale.tax_amount), QStringLiteral("saleDetailTax"));
    row(QStringLiteral("Total"), money(sale.total()), QStringLiteral("saleDetailTotal"), true);
    if (sale.change() > 0)
        row(QStringLiteral("Change"), money(sale.change()), QStringLiteral("saleDetailChange"));
    if (sale.refunded > 0)
        row(QStringLiteral("Refunded"), QStringLiteral("−") + money(sale.refunded),
            QStringLiteral("saleDetailRefunded"));
    bodyLayout()->addLayout(totals);

    auto* payments = new QHBoxLayout;
    for (int i = 0; i < sale.payments.size(); ++i) {
        auto* p = ui::label(paymentBadge(sale.payments.at(i), money), QStringLiteral("saleDetailPayment_%1").arg(i), b);
        p->setProperty("badge", QStringLiteral("blue"));
        // Maximum stops a badge growing wider than its text; the stretch after the loop takes the
        // remaining width.
        p->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
        payments->addWidget(p);
    }
    payments->addStretch();
    bodyLayout()->addLayout(payments);

    auto* reprint = new QPushButton(QStringLiteral("Reprint"), this);
    reprint->setObjectName(QStringLiteral("saleReprint"));
    reprint->setProperty("secondary", true);
    footer()->addWidget(reprint);
    // The click is passed straight on without a close, so reprinting leaves this dialog open.
    connect(reprint, &QPushButton::clicked, this, &SaleDetailDialog::reprintRequested);
    // The sale dialog gives way to the refund or void dialog: a refund while units are left to
    // return, a void only for a sale nothing came back of.
    if (mayUndo && sale.canRefund()) {
        auto* refund = new QPushButton(QStringLiteral("Refund Items"), this);
        refund->setObjectName(QStringLiteral("saleRefund"));
        refund->setProperty("secondary", true);
        footer()->addWidget(refund);
        // The close comes first because a directly connected listener runs inside the emit and may
        // open its own dialog there, which would otherwise appear while this one is still up.
        connect(refund, &QPushButton::clicked, this, [this] {
            close();
            emit refundRequested();
        });
    }
    // This is tested apart from the refund, so a sale can get both buttons, one or neither.
    if (mayUndo && sale.canVoid()) {
        auto* voidButton = new QPushButton(QStringLiteral("Void Sale"), this);
        voidButton->setObjectName(QStringLiteral("saleVoid"));
        voidButton->setProperty("danger", true);
        footer()->addWidget(voidButton);
        connect(voidButton, &QPushButton::clicked, this, [this] {
            close();
            emit voidRequested();
        });
    }
    addDoneButton(QStringLiteral("Close"), QStringLiteral("saleClose"));
}

} // namespace kovira
