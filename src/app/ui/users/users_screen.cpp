/*
 * Shows the user accounts in a table and lets those with the users:manage permission add, edit,
 * set a PIN for, and activate or deactivate them. The constructor builds the fixed layout once;
 * reload then fetches the list into m_users and fillTable rebuilds the rows from it. Row buttons
 * open a dialog or call toggleActive, and a successful change leads back to reload, so the table
 * is redrawn from the service and not patched in place. Messages from the dialogs and from
 * toggleActive go through notify, which shows one shared label in the overlay layer.
 */
#include "app/ui/users/users_screen.h"

#include "app/common/formatters.h"
#include "app/services/app_services.h"
#include "app/ui/users/set_pin_dialog.h"
#include "app/ui/users/user_form_dialog.h"
#include "app/ui/widgets/overlay_root.h"
#include "app/ui/widgets/screen_context.h"
#include "app/ui/widgets/widgets.h"
#include "host/clock.h"
#include "host/error.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLocale>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace kovira {

namespace {

// These three lists are display text for the Role Permissions card. Changing them does not change
// what a role may do; the checks on this screen go through m_context.can.
const QStringList kCashierLines = {QStringLiteral("Operate POS terminal"), QStringLiteral("View product catalogue"),
                                   QStringLiteral("View customers"), QStringLiteral("View inventory levels")};
const QStringList kManagerLines = {QStringLiteral("Everything Cashier can do"),
                                   QStringLiteral("View all sales & reports"),
                                   QStringLiteral("Process refunds"),
                                   QStringLiteral("Adjust inventory"),
                                   QStringLiteral("Manage products & customers"),
                                   QStringLiteral("View settings"),
                                   QStringLiteral("Manage shifts")};
const QStringList kOwnerLines = {QStringLiteral("Everything Manager can do"), QStringLiteral("Manage users & roles"),
                                 QStringLiteral("Change business settings"), QStringLiteral("Full system access")};

QString orDash(const QString& text)
{
    return text.isEmpty() ? QStringLiteral("—") : text;
}

} // namespace

UsersScreen::UsersScreen(ScreenContext& context, QWidget* parent) : QWidget(parent), m_context(context)
{
    setObjectName(QStringLiteral("screen_users"));
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(14);

    auto* header = new QHBoxLayout;
    auto* titles = new QVBoxLayout;
    titles->addWidget(ui::label(QStringLiteral("User Management"), QStringLiteral("pageTitle"), this));
    m_count = ui::label(QString(), QStringLiteral("userCount"), this);
    titles->addWidget(m_count);
    header->addLayout(titles, 1);
    if (m_context.can(QStringLiteral("users:manage"))) {
        auto* add = ui::button(QStringLiteral("+ Add User"), QStringLiteral("addUserButton"), this);
        add->setProperty("primary", true);
        connect(add, &QPushButton::clicked, this, [this] { openUserForm(std::nullopt); });
        header->addWidget(add, 0, Qt::AlignTop);
    }
    layout->addLayout(header);

    m_table = new QTableWidget(this);
    m_table->setObjectName(QStringLiteral("usersTable"));
    QStringList heads = {QStringLiteral("User"),      QStringLiteral("Username"), QStringLiteral("Role"),
                         QStringLiteral("Email"),     QStringLiteral("Phone"),    QStringLiteral("Status"),
                         QStringLiteral("Last Login")};
    // The unnamed eighth column holds the row buttons. fillTable tests the same permission before
    // it puts widgets there, so the two conditions must match.
    if (m_context.can(QStringLiteral("users:manage")))
        heads << QString();
    m_table->setColumnCount(int(heads.size()));
    m_table->setHorizontalHeaderLabels(heads);
    m_table->verticalHeader()->hide();
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->verticalHeader()->setMinimumSectionSize(44);
    // The table takes the room there is and scrolls past it: every row is reachable.
    layout->addWidget(m_table, 1);
    m_empty = ui::label(QStringLiteral("No users found"), QStringLiteral("usersEmpty"), this);
    m_empty->hide();
    layout->addWidget(m_empty);

    auto* card = new QFrame(this);
    card->setObjectName(QStringLiteral("card"));
    auto* cl = new QVBoxLayout(card);
    cl->addWidget(ui::label(QStringLiteral("Role Permissions"), QStringLiteral("cardTitle"), card));
    auto* cols = new QHBoxLayout;
    // The first entry spells out std::pair so that the element type can be deduced; the bare
    // braces after it then convert to that type.
    for (const auto& [title, lines] :
         {std::pair{"Cashier", kCashierLines}, {"Manager", kManagerLines}, {"Owner", kOwnerLines}}) {
        auto* col = new QVBoxLayout;
        col->addWidget(ui::label(QString::fromLatin1(title), QStringLiteral("roleColumnTitle"), card));
        for (const QString& line : lines)
            col->addWidget(ui::label(QStringLiteral("• ") + line, QStringLiteral("roleColumnLine"), card));
        col->addStretch();
        cols->addLayout(col, 1);
    }
    cl->addLayout(cols);
    layout->addWidget(card);

    // Created without this screen as parent, because it has to float above the content in the
    // overlay layer. The destructor therefore deletes it.
    m_notice = ui::label(QString(), QStringLiteral("userNotice"));
    m_context.overlays().addLayer(m_notice, OverlayRoot::Layer::Toast);
    m_notice->setWordWrap(false);
    m_notice->hide();

    // The direct call does the first fill; later ones follow refreshChanged. It has to come last,
    // since reload and fillTable use the count label, the table and the empty label.
    connect(&m_context, &ScreenContext::refreshChanged, this, &UsersScreen::reload);
    reload();
}

// The notice is not a child of this widget, so Qt would not remove it along with the screen.
UsersScreen::~UsersScreen()
{
    delete m_notice;
}

void UsersScreen::reload()
{
    // If loading fails the list is emptied, so rows from an earlier load are not left looking
    // current. The count then reads "0 accounts" and the empty label takes the table's place.
    if (!m_context.guard(QStringLiteral("Could not load users: "),
                         [this] { m_users = m_context.admin().users.getAllUsers(); }))
        m_users.clear();
    m_count->setText(QStringLiteral("%1 %2")
                         .arg(m_users.size())
                         .arg(m_users.size() == 1 ? QStringLiteral("account") : QStringLiteral("accounts")));
    fillTable();
}

// Rebuilds the rows from m_users. Column 0 is a widget with avatar and name, columns 1 to 6 are
// plain text items, and column 7 holds the buttons when the user may manage accounts.
void UsersScreen::fillTable()
{
    const bool manage = m_context.can(QStringLiteral("users:manage"));
    // Old cell widgets are deleted later by the view; hide them now so nothing stale is clickable.
    for (int r = 0; r < m_table->rowCount(); ++r)
        for (int c = 0; c < m_table->columnCount(); ++c)
            if (QWidget* w = m_table->cellWidget(r, c))
                w->hide();
    // Going through zero drops the old items and cell widgets, so nothing from a previous list
    // survives in a reused row.
    m_table->setRowCount(0);
    m_table->setRowCount(int(m_users.size()));
    m_table->setVisible(!m_users.isEmpty());
    m_empty->setVisible(m_users.isEmpty());
    for (int r = 0; r < m_users.size(); ++r) {
        const UserRecord& u = m_users.at(r);
        const qint64 id = u.id;
        const bool active = u.is_active;
        // Marks the signed-in user's row: it gets the "You" label and no activate or deactivate
        // button.
        const bool own = id == m_context.user().userId;

        auto* who = new QWidget;
        who->setObjectName(QStringLiteral("userCell_%1").arg(id));
        auto* wl = new QHBoxLayout(who);
        wl->setContentsMargins(6, 2, 6, 2);
        wl->addWidget(ui::avatar(initialsOf(u.full_name, QStringLiteral("U")), u.avatar_color, 30, who));
        auto* names = new QVBoxLayout;
        names->setSpacing(0);
        names->addWidget(ui::label(u.full_name, QStringLiteral("userName"), who));
        if (own)
            names->addWidget(ui::label(QStringLiteral("● You"), QStringLiteral("youMark"), who));
        wl->addLayout(names, 1);
        m_table->setCellWidget(r, 0, who);

        // A stored value that does not give a valid time shows as "Never". The conversion to local
        // time comes before the date is taken, because the day can differ: 22:30 UTC is already
        // the next day at UTC+3.
        const QDateTime last = format::fromStored(u.last_login);
        const QStringList cells = {u.username,
                                   u.role,
                                   orDash(u.email),
                                   orDash(u.phone),
                                   active ? QStringLiteral("Active") : QStringLiteral("Inactive"),
                                   last.isValid()
                                       ? QLocale::system().toString(last.toLocalTime().date(), QLocale::ShortFormat)
                                       : QStringLiteral("Never")};
        for (int c = 0; c < cells.size(); ++c) {
            auto* item = new QTableWidgetItem(cells.at(c));
            if (!active)
                item->setForeground(QColor(QStringLiteral("#9ca3af")));
            // The shift by one skips the avatar column, so the six texts land in columns 1 to 6.
            // Their order must follow the headings set in the constructor.
            m_table->setItem(r, c + 1, item);
        }
        if (!active)
            who->setProperty("dimmed", true);

        if (manage) {
            auto* actions = new QWidget;
            auto* al = new QHBoxLayout(actions);
            al->setContentsMargins(4, 2, 4, 2);
            auto* edit = ui::button(QStringLiteral("✏️"), QStringLiteral("editUser_%1").arg(id), actions);
            edit->setToolTip(QStringLiteral("Edit user"));
            auto* pin = ui::button(QStringLiteral("🔑"), QStringLiteral("pinUser_%1").arg(id), actions);
            pin->setToolTip(QStringLiteral("Set PIN"));
            for (QPushButton* b : {edit, pin}) {
                b->setProperty("iconButton", true);
                al->addWidget(b);
            }
            // The handlers capture the record by copy. A reference into m_users would dangle once
            // reload replaces the list.
            connect(edit, &QPushButton::clicked, this, [this, u] { openUserForm(u); });
            connect(pin, &QPushButton::clicked, this, [this, u] { openSetPin(u); });
            if (!own) {
                // Icon and tooltip name what a click will do, not the present state, which the
                // Status column shows.
                auto* toggle = ui::button(active ? QStringLiteral("⛔") : QStringLiteral("✅"),
                                          QStringLiteral("toggleUser_%1").arg(id), actions);
                toggle->setToolTip(active ? QStringLiteral("Deactivate") : QStringLiteral("Reactivate"));
                toggle->setProperty("iconButton", true);
                connect(toggle, &QPushButton::clicked, this, [this, u] { toggleActive(u); });
                al->addWidget(toggle);
            }
            al->addStretch();
            m_table->setCellWidget(r, 7, actions);
        }
    }
    // This call sets the mode for all columns, so they are sized to the rows just added; the last
    // one then takes the remaining width.
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->resizeRowsToContents();
}

// Flips the active state after two checks: not the user's own account, and not the last active
// owner. Both use data already in memory, so a refused click makes no service call.
void UsersScreen::toggleActive(const UserRecord& user)
{
    const qint64 id = user.id;
    const bool active = user.is_active;
    // fillTable builds no toggle for the user's own row; this check keeps the rule in force for
    // any other caller.
    if (id == m_context.user().userId) {
        notify(QStringLiteral("You can't deactivate your own account"), true);
        return;
    }
    // Reactivating skips this check, as it cannot lower the number of active owners. The count
    // includes the user being changed: with two owners of whom one is inactive it is 1, and
    // deactivating the other is refused.
    if (active && user.role == QLatin1String("owner")) {
        qsizetype owners = 0;
        for (const UserRecord& u : m_users)
            owners += u.role == QLatin1String("owner") && u.is_active;
        if (owners <= 1) {
            notify(QStringLiteral("Can't deactivate the last owner"), true);
            return;
        }
    }
    // On failure the error is shown and the method stops here, leaving the table as it was.
    if (!ui::guarded(
            QStringLiteral("user status"),
            [&] { m_context.admin().users.setActive(m_context.user().userId, id, !active); },
            [this](const ui::Failure& f) {
                notify(QStringLiteral("Failed to update user status: ") + f.words(), true);
            }))
        return;
    notify(active ? QStringLiteral("User deactivated") : QStringLiteral("User reactivated"), false);
    reload();
}

// Reuses the one label, so a new message replaces the text of the one before it.
void UsersScreen::notify(const QString& text, bool error)
{
    if (!m_notice)
        return;
    m_notice->setText((error ? QStringLiteral("⚠ ") : QStringLiteral("✓ ")) + text);
    m_notice->setProperty("kind", error ? QStringLiteral("error") : QStringLiteral("success"));
    // A changed property does not by itself restyle a widget under a Qt style sheet, so the style
    // has to be applied again for the new kind.
    ui::repolish(m_notice);
    // Must come before the move, which uses the label's width and height. In an 800 by 600 parent,
    // right() is 799 and bottom() 599, so a 200 by 30 label goes to x 579, y 549.
    m_notice->adjustSize();
    const QRect area = m_notice->parentWidget()->rect();
    m_notice->move(area.right() - m_notice->width() - 20, area.bottom() - m_notice->height() - 20);
    m_notice->show();
    m_context.overlays().restack();
    clock().after(3000, m_notice, [n = m_notice] {
        if (n)
            n->hide();
    });
}

// An empty user opens the form for creating, a record opens it for editing. The count of active
// owners comes from the loaded list and includes the user being edited, which is why the form
// refuses a demotion at 1 and not at 0.
void UsersScreen::openUserForm(const std::optional<UserRecord>& user)
{
    int owners = 0;
    for (const UserRecord& u : m_users)
        owners += u.role == QLatin1String("owner") && u.is_active;
    auto* dialog = new UserFormDialog(m_context, user, owners);
    dialog->setOwner(this);
    // The form's messages are shown by this screen, so the success notice stays up after the
    // dialog has closed.
    connect(dialog, &UserFormDialog::notice, this, &UsersScreen::notify);
    connect(dialog, &UserFormDialog::saved, this, &UsersScreen::reload);
    dialog->open();
}

void UsersScreen::openSetPin(const UserRecord& user)
{
    auto* dialog = new SetPinDialog(m_context, user);
    dialog->setOwner(this);
    connect(dialog, &SetPinDialog::notice, this, &UsersScreen::notify);
    connect(dialog, &SetPinDialog::saved, this, &UsersScreen::reload);
    dialog->open();
}

// Gives the text with its leading mark, or an empty string once the label is hidden. isVisible is
// also false while a parent of the label is hidden.
QString UsersScreen::notice() const
{
    return m_notice && m_notice->isVisible() ? m_notice->text() : QString();
}

} // namespace kovira
