/*
 * Lists the customers in a read-only table and, for users allowed to manage them, offers a dialog
 * to add one. reload() fills the table when the screen is built and whenever the context signals
 * refreshChanged. The add dialog is built on first use, then hidden and shown again, so its fields
 * keep unfinished input; a successful save clears them and asks the context to refresh.
 */
#include "app/ui/catalog/customers_screen.h"

#include "app/catalog/catalog_service.h"
#include "app/services/app_services.h"
#include "app/ui/widgets/badge_delegate.h"
#include "app/ui/widgets/modal_dialog.h"
#include "app/ui/widgets/screen_context.h"
#include "app/ui/widgets/widgets.h"
#include "host/error.h"

#include <QFrame>
#include <QHeaderView>
#include <QLineEdit>
#include <QTableWidget>
#include <QVBoxLayout>

namespace kovira {

CustomersScreen::CustomersScreen(ScreenContext& context, QWidget* parent) : QWidget(parent), m_context(context)
{
    setObjectName(QStringLiteral("screen_customers"));
    auto* outer = new QVBoxLayout(this);
    QVBoxLayout* layout = nullptr;
    QFrame* card = ui::card(this, &layout);
    outer->addWidget(card);
    auto* header = new QHBoxLayout;
    m_title = ui::label(QString(), QStringLiteral("cardTitle"), card);
    header->addWidget(m_title, 1);
    // Checked once, while building: a later change of permissions does not add or remove the
    // button.
    if (m_context.can(QStringLiteral("customers:manage"))) {
        auto* add = ui::button(QStringLiteral("+ Add Customer"), QStringLiteral("addCustomerButton"), card);
        add->setProperty("primary", true);
        connect(add, &QPushButton::clicked, this, &CustomersScreen::openAddDialog);
        header->addWidget(add);
    }
    layout->addLayout(header);
    m_table = new QTableWidget(0, 7, card);
    m_table->setObjectName(QStringLiteral("customersTable"));
    m_table->setHorizontalHeaderLabels({QStringLiteral("Code"), QStringLiteral("Name"), QStringLiteral("Phone"),
                                        QStringLiteral("Email"), QStringLiteral("Total Purchases"),
                                        QStringLiteral("Loyalty Pts"), QStringLiteral("Status")});
    m_table->verticalHeader()->hide();
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    m_table->setItemDelegate(new BadgeDelegate(m_table));
    m_table->setMinimumHeight(360);
    layout->addWidget(m_table, 1);
    connect(&m_context, &ScreenContext::refreshChanged, this, &CustomersScreen::reload);
    // The signal covers later changes only, so the first fill is done here.
    reload();
}

void CustomersScreen::reload()
{
    QList<Customer> rows;
    // rows is declared outside the guarded call, so a failed load leaves it empty, and the title
    // and table then show no customers.
    m_context.guard(QStringLiteral("Could not load customers: "), [&] { rows = m_context.db().getCustomers(); });
    const auto money = m_context.moneyFormatter();
    m_title->setText(QStringLiteral("Customers (%1)").arg(rows.size()));
    // Also drops surplus rows from the previous load; setItem below replaces and deletes the old
    // items in those that stay.
    m_table->setRowCount(int(rows.size()));
    for (int r = 0; r < rows.size(); ++r) {
        const Customer& c = rows.at(r);
        auto orDash = [](const QString& s) { return s.isEmpty() ? QStringLiteral("—") : s; };
        // The order must match the header labels set in the constructor.
        const QStringList cells = {c.customer_code,
                                   c.name,
                                   orDash(c.phone),
                                   orDash(c.email),
                                   money(c.total_purchases),
                                   QStringLiteral("%1 pts").arg(c.loyalty_points),
                                   c.status};
        for (int col = 0; col < cells.size(); ++col)
            m_table->setItem(r, col, new QTableWidgetItem(cells.at(col)));
        // Must follow the setItem loop, as item() returns null for an empty cell. The comparison
        // is exact: a status other than "active" gets the grey tone.
        m_table->item(r, 6)->setData(BadgeDelegate::kToneRole, c.status == QLatin1String("active")
                                                                   ? QStringLiteral("green")
                                                                   : QStringLiteral("grey"));
    }
}

void CustomersScreen::openAddDialog()
{
    if (m_addDialog) {
        // Cancel keeps what was typed: the same dialog comes back.
        static_cast<ModalDialog*>(m_addDialog)->open();
        return;
    }
    auto* dialog = new ModalDialog(&m_context.overlays(), QStringLiteral("Add Customer"), ModalDialog::Size::Small);
    dialog->setOwner(this);
    // Keeps the dialog alive if it is closed, as m_addDialog is used again.
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    dialog->setObjectName(QStringLiteral("customerDialog"));
    // The dialog sits on the overlay host, not under this screen, so its deletion is tied to the
    // screen's here.
    connect(this, &QObject::destroyed, dialog, &QObject::deleteLater);
    m_addDialog = dialog;
    QList<QLineEdit*> fields;
    // The order fixes the indexes used on saving: 0 name, 1 phone, 2 email, 3 address.
    for (const auto& [caption, name] : {std::pair{"Full Name *", "customerNameField"},
                                        {"Phone", "customerPhoneField"},
                                        {"Email", "customerEmailField"},
                                        {"Address", "customerAddressField"}}) {
        dialog->bodyLayout()->addWidget(
            ui::label(QString::fromUtf8(caption), QStringLiteral("fieldLabel"), dialog->body()));
        auto* e = new QLineEdit(dialog->body());
        e->setObjectName(QString::fromLatin1(name));
        dialog->bodyLayout()->addWidget(e);
        fields << e;
    }
    auto* cancel = ui::button(QStringLiteral("Cancel"), QStringLiteral("cancelButton"), dialog);
    cancel->setProperty("secondary", true);
    auto* add = ui::button(QStringLiteral("Add Customer"), QStringLiteral("saveCustomerButton"), dialog);
    add->setProperty("primary", true);
    dialog->footer()->addWidget(cancel);
    dialog->footer()->addWidget(add);
    connect(cancel, &QPushButton::clicked, dialog, &QWidget::hide);
    connect(dialog, &ModalDialog::closeRequested, dialog, &QWidget::hide);
    connect(add, &QPushButton::clicked, dialog, [this, dialog, fields] {
        // Trimming is for this test only: a name of spaces alone is refused, while other text is
        // passed on as typed.
        if (fields.at(0)->text().trimmed().isEmpty()) {
            m_context.toast(QStringLiteral("Name is required"), QStringLiteral("error"));
            return;
        }
        // On failure the dialog stays open with its fields untouched, so the user can correct them
        // and try again.
        if (!m_context.guard(QStringLiteral("Could not add the customer: "), [&] {
                m_context.catalog().addCustomer(m_context.user().userId,
                                                NewCustomer{fields.at(0)->text(), fields.at(2)->text(),
                                                            fields.at(1)->text(), fields.at(3)->text()});
            }))
            return;
        m_context.toast(QStringLiteral("Customer added"), QStringLiteral("success"));
        // Cleared only after a successful save, since the fields live on and would otherwise offer
        // the same customer again.
        for (QLineEdit* f : fields)
            f->clear();
        dialog->hide();
        m_context.onRefresh();
    });
    dialog->open();
    fields.at(0)->setFocus();
}

} // namespace kovira
