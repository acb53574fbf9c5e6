/*
 * Draws a grid of checkboxes, one for each editable role and listed permission, and writes their
 * states back as grants. The constructor builds the boxes and fills m_switches, then loadFromCache
 * sets them from the stored permissions. After that a click or a template changes the boxes and
 * calls setChanged, which enables the save button, and save collects the grants and clears the
 * flag on success. A disabled box marks an owner-only permission: templates, loading and saving
 * all test isEnabled() so that such a grant stays off.
 */
#include "app/ui/users/permissions_screen.h"

#include "app/access/permissions.h"
#include "app/services/app_services.h"
#include "app/ui/widgets/screen_context.h"
#include "app/ui/widgets/widgets.h"
#include "host/error.h"

#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace kovira {

namespace {
// Builds the m_switches key, so role "manager" and permission "p" give "manager|p". loadFromCache
// splits the key on the same character, so neither part may contain '|'.
QString keyOf(const QString& role, const QString& permission)
{
    return role + u'|' + permission;
}
} // namespace

PermissionsScreen::PermissionsScreen(ScreenContext& context, QWidget* parent) : QWidget(parent), m_context(context)
{
    setObjectName(QStringLiteral("screen_permissions"));
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(14);

    auto* header = new QHBoxLayout;
    auto* titles = new QVBoxLayout;
    titles->addWidget(ui::label(QStringLiteral("Role Permissions"), QStringLiteral("pageTitle"), this));
    titles->addWidget(
        ui::label(QStringLiteral("Control exactly what managers and cashiers can do. Owners always have full access."),
                  QStringLiteral("pageText"), this));
    header->addLayout(titles, 1);
    m_save = ui::button(QStringLiteral("✓ Save Changes"), QStringLiteral("savePermissions"), this);
    m_save->setProperty("primary", true);
    header->addWidget(m_save, 0, Qt::AlignTop);
    layout->addLayout(header);

    auto* notice =
        ui::label(QStringLiteral("Changes take effect immediately for all currently-logged-in users. "
                                 "Permissions marked <span style='color:#dc2626;font-weight:600'>dangerous"
                                 "</span> can cause data loss or financial discrepancies — enable carefully."),
                  QStringLiteral("permissionsNotice"), this);
    // The notice holds a styled span, which would show as plain markup without rich text.
    notice->setTextFormat(Qt::RichText);
    layout->addWidget(notice);

    auto* templates = new QFrame(this);
    templates->setObjectName(QStringLiteral("card"));
    auto* tl = new QHBoxLayout(templates);
    for (const PermissionTemplate& t : permissions::templates()) {
        auto* box = new QVBoxLayout;
        box->addWidget(ui::label(QString::fromUtf8(t.label), QStringLiteral("templateTitle"), templates));
        box->addWidget(ui::label(QString::fromUtf8(t.description), QStringLiteral("templateText"), templates));
        auto* apply =
            ui::button(QStringLiteral("Apply Template"),
                       QStringLiteral("applyTemplate_") + QString::fromUtf8(t.label).replace(u' ', u'_'), templates);
        apply->setProperty("secondary", true);
        box->addWidget(apply);
        tl->addLayout(box, 1);
        // The template is captured by value, so the handler does not depend on the loop reference.
        // It changes boxes on screen and stores nothing until save runs.
        connect(apply, &QPushButton::clicked, this, [this, t] {
            for (const auto& [permission, on] : t.switches) {
                // A template may name a permission that has no box, in which case switchFor gives
                // null and the entry is skipped.
                if (QCheckBox* s = switchFor(QString::fromLatin1(t.role), QString::fromLatin1(permission)))
                    if (s->isEnabled())
                        s->setChecked(on);
            }
            // setChecked does not emit clicked, so the handlers on the boxes stay silent and the
            // change has to be flagged here.
            setChanged(true);
        });
    }
    layout->addWidget(templates);

    auto* table = new QFrame(this);
    table->setObjectName(QStringLiteral("card"));
    auto* grid = new QGridLayout(table);
    grid->setColumnStretch(0, 1);
    int row = 0;
    const QStringList heads = {QStringLiteral("Permission"), QStringLiteral("Manager"), QStringLiteral("Cashier"),
                               QStringLiteral("Owner")};
    for (int c = 0; c < heads.size(); ++c)
        grid->addWidget(ui::label(heads.at(c), QStringLiteral("tableHead"), table), row, c,
                        c == 0 ? Qt::AlignLeft : Qt::AlignHCenter);
    ++row;
    for (const PermissionGroup& group : permissions::editorGroups()) {
        // Keys that the catalogue does not know are dropped first, so that a group left with none
        // gets no heading row.
        QList<const PermissionInfo*> known;
        for (const char* key : group.permissions)
            if (const PermissionInfo* info = permissions::find(QString::fromLatin1(key)))
                known << info;
        if (known.isEmpty())
            continue;
        grid->addWidget(ui::label(QString::fromUtf8(group.label), QStringLiteral("groupLabel"), table), row++, 0, 1, 4);
        for (const PermissionInfo* info : known) {
            const QString key = QString::fromLatin1(info->key);
            auto* cell = new QWidget(table);
            auto* cl = new QVBoxLayout(cell);
            cl->setContentsMargins(0, 2, 0, 2);
            cl->setSpacing(0);
            auto* titleRow = new QHBoxLayout;
            auto* name = ui::label(QString::fromUtf8(info->label), QStringLiteral("permissionLabel"), cell);
            name->setWordWrap(false);
            titleRow->addWidget(name);
            if (info->dangerous)
                titleRow->addWidget(ui::label(QStringLiteral("dangerous"), QStringLiteral("dangerTag"), cell));
            if (info->ownerOnly)
                titleRow->addWidget(ui::label(QStringLiteral("owner only"), QStringLiteral("ownerTag"), cell));
            titleRow->addStretch();
            cl->addLayout(titleRow);
            cl->addWidget(ui::label(QString::fromUtf8(info->description), QStringLiteral("permissionText"), cell));
            grid->addWidget(cell, row, 0);
            // Columns are filled in the order of kEditableRoles, which has to match the headings:
            // the first role lands in column 1 under Manager, the second in column 2 under
            // Cashier. Column 3 belongs to the owner.
            int col = 1;
            for (const QString& role : permissions::kEditableRoles) {
                auto* s = new QCheckBox(table);
                s->setObjectName(QStringLiteral("switch_") + role + u'_' + key);
                s->setProperty("switch", true);
                // Disabling the box does more than block clicks, because the rest of the class
                // reads the enabled state as the owner-only mark.
                if (info->ownerOnly) {
                    s->setEnabled(false);
                    s->setToolTip(QStringLiteral("Only owners can have this permission"));
                }
                // clicked fires on user action, while toggled would also fire when loadFromCache
                // sets the boxes.
                connect(s, &QCheckBox::clicked, this, [this] { setChanged(true); });
                m_switches.insert(keyOf(role, key), s);
                grid->addWidget(s, row, col++, Qt::AlignHCenter);
            }
            // The owner gets a fixed tick instead of a box, so there is no owner entry in
            // m_switches for save to read.
            grid->addWidget(ui::label(QStringLiteral("✔"), QStringLiteral("ownerCheck"), table), row, 3,
                            Qt::AlignHCenter);
            ++row;
        }
    }
    layout->addWidget(table);
    layout->addStretch();

    connect(m_save, &QPushButton::clicked, this, &PermissionsScreen::save);
    // Loading comes last because it walks m_switches and, through setChanged, touches m_save.
    loadFromCache();
}

// Gives null for a pair that has no box, so callers have to check the result.
QCheckBox* PermissionsScreen::switchFor(const QString& role, const QString& permission) const
{
    return m_switches.value(keyOf(role, permission));
}

void PermissionsScreen::loadFromCache()
{
    // On a failure the switches keep their state.
    if (const auto cache = m_context.attempt(QStringLiteral("Could not load permissions: "),
                                             [this] { return m_context.admin().permissions.loadCache(); })) {
        for (auto it = m_switches.cbegin(); it != m_switches.cend(); ++it) {
            const QStringList parts = it.key().split(u'|');
            // Owner-only grants are drawn off whatever the table says.
            it.value()->setChecked(it.value()->isEnabled() && cache->value(parts.at(0)).contains(parts.at(1)));
        }
    }
    setChanged(false);
}

// Keeps the flag and the save button in step; setting m_changed directly would leave the button in
// the wrong state.
void PermissionsScreen::setChanged(bool changed)
{
    m_changed = changed;
    m_save->setEnabled(changed);
}

// Sends the full set of grants for the editable roles, not just the differences. With 2 roles and
// 20 catalogue entries that is 40 grants, on or off.
void PermissionsScreen::save()
{
    QList<Grant> grants;
    for (const QString& role : permissions::kEditableRoles)
        for (const PermissionInfo& info : permissions::catalogue()) {
            // The loop follows the catalogue rather than the grid, so a permission without a box
            // is sent as not granted.
            const QCheckBox* s = switchFor(role, QString::fromLatin1(info.key));
            grants.append(Grant{role, QString::fromLatin1(info.key), s && s->isEnabled() && s->isChecked()});
        }
    m_save->setEnabled(false);
    m_save->setText(QStringLiteral("Saving…"));
    if (!m_context.guard(QStringLiteral("Failed to save: "),
                         [&] { m_context.admin().permissions.saveGrants(m_context.user().userId, grants); })) {
        // On failure the boxes keep the user's edits and the button comes back, so the save can be
        // tried again.
        m_save->setText(QStringLiteral("✓ Save Changes"));
        setChanged(true);
        return;
    }
    m_save->setText(QStringLiteral("✓ Save Changes"));
    m_context.toast(QStringLiteral("Permissions saved — changes take effect immediately"), QStringLiteral("success"));
    setChanged(false);
}

} // namespace kovira
