/*
 * Lists audit entries for a date range, action and user, with a text search over the result.
 * Filtering has two stages: the dates, action and user go into the query that reload() runs
 * asynchronously, while rebuild() applies the search text to the entries kept in m_entries without
 * another query. m_waiting marks those entries as out of date while a load is pending, and m_loads
 * tells the newest request from the ones it replaced.
 */
#include "app/ui/reports/audit_log_screen.h"

#include "app/access/user_service.h"
#include "app/audit/audit_actions.h"
#include "app/audit/audit_service.h"
#include "app/common/async.h"
#include "app/common/formatters.h"
#include "app/ui/widgets/form_helpers.h"
#include "app/ui/widgets/page_stack.h"
#include "app/ui/widgets/report_widgets.h"
#include "app/ui/widgets/screen_context.h"
#include "app/ui/widgets/widgets.h"
#include "host/clock.h"
#include "host/diag.h"

#include <QComboBox>
#include <QDateEdit>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QStackedWidget>
#include <QTableWidget>
#include <QVBoxLayout>

namespace kovira {

namespace w = reports::widgets;

AuditLogScreen::AuditLogScreen(ScreenContext& context, QWidget* parent) : QWidget(parent), m_context(context)
{
    setObjectName(QStringLiteral("screen_auditlog"));
    auto* outer = new QVBoxLayout(this);
    QVBoxLayout* layout = nullptr;
    QFrame* card = ui::card(this, &layout);
    outer->addWidget(card);

    auto* header = new QHBoxLayout;
    header->addWidget(ui::label(QStringLiteral("Audit Log"), QStringLiteral("cardTitle"), card));
    header->addStretch();
    // UTC calendar dates: the entries are filed by their UTC date.
    const QDate today = clock().now().toUTC().date();
    m_from = w::dateField(card, QStringLiteral("auditFrom"), today.addDays(-7));
    header->addWidget(m_from);
    header->addWidget(ui::label(QStringLiteral("to"), QStringLiteral("reportHint"), card));
    m_to = w::dateField(card, QStringLiteral("auditTo"), today);
    header->addWidget(m_to);
    m_action = new QComboBox(card);
    m_action->setObjectName(QStringLiteral("auditAction"));
    m_action->addItem(QStringLiteral("All actions"), QString());
    for (const audit::ActionFilter& f : audit::filters())
        m_action->addItem(f.label, f.prefix);
    header->addWidget(m_action);
    m_user = new QComboBox(card);
    m_user->setObjectName(QStringLiteral("auditUser"));
    // The invalid QVariant tells reload() to leave userId unset.
    m_user->addItem(QStringLiteral("All users"), QVariant());
    // The user list is short; a failure leaves only "All users".
    m_context.attempt(QStringLiteral("Could not load users: "), [this] {
        for (const UserRecord& u : m_context.admin().users.getAllUsers())
            m_user->addItem(u.full_name, u.id);
        return true;
    });
    header->addWidget(m_user);
    m_search = ui::lineEdit(QStringLiteral("Search descriptions…"), QStringLiteral("auditSearch"), card);
    m_search->setClearButtonEnabled(true);
    m_search->setMinimumWidth(170);
    header->addWidget(m_search);
    auto* refresh = ui::button(QStringLiteral("⟳"), QStringLiteral("auditRefresh"), card);
    refresh->setToolTip(QStringLiteral("Refresh"));
    header->addWidget(refresh);
    layout->addLayout(header);

    m_stack = new ui::PageStack(card);
    m_loading = w::notice(m_stack, QStringLiteral("auditLoading"), QStringLiteral("Loading…"));
    m_stack->addWidget(m_loading);
    m_empty = w::notice(m_stack, QStringLiteral("auditEmpty"), QStringLiteral("No log entries for this period"));
    m_stack->addWidget(m_empty);
    m_table = w::table(m_stack, QStringLiteral("auditTable"),
                       {QStringLiteral("Time"), QStringLiteral("Action"), QStringLiteral("User"),
                        QStringLiteral("Description"), QStringLiteral("Entity")},
                       3);
    m_stack->addWidget(m_table);
    layout->addWidget(m_stack, 1);
    m_count = ui::label(QString(), QStringLiteral("auditCount"), card);
    layout->addWidget(m_count);

    // Connected once the fields have their start values and the pages exist, so that setting up
    // the screen causes only the load below.
    connect(m_from, &QDateEdit::dateChanged, this, &AuditLogScreen::reload);
    connect(m_to, &QDateEdit::dateChanged, this, &AuditLogScreen::reload);
    connect(m_action, &QComboBox::currentIndexChanged, this, &AuditLogScreen::reload);
    connect(m_user, &QComboBox::currentIndexChanged, this, &AuditLogScreen::reload);
    connect(refresh, &QPushButton::clicked, this, &AuditLogScreen::reload);
    // The search goes to rebuild() and not to reload(), so typing does not run a query per key.
    connect(m_search, &QLineEdit::textChanged, this, &AuditLogScreen::rebuild);
    reload();
}

void AuditLogScreen::reload()
{
    // Each request keeps its own number. When request 3 has followed request 2, a late answer to 2
    // no longer equals m_loads and is dropped.
    const int load = ++m_loads;
    // Keeps rebuild() from acting on a keystroke during the load, which would replace the
    // "Loading…" page with the old entries.
    m_waiting = true;
    m_stack->setCurrentWidget(m_loading);
    m_count->clear();
    AuditLogFilter filter;
    filter.from = m_from->date().toString(Qt::ISODate);
    filter.to = m_to->date().toString(Qt::ISODate);
    filter.action = m_action->currentData().toString();
    if (m_user->currentData().isValid())
        filter.userId = m_user->currentData().toLongLong();
    // At most this many entries are asked for, so the search and the count line work within this
    // batch, not within the whole log.
    filter.limit = 500;
    // The task holds this plain pointer and its own copy of the filter, so the service has to
    // outlive it.
    AuditService* audit = &m_context.admin().audit;
    runAsync(
        this, [audit, filter] { return audit->getLogs(filter); },
        [this, load](const Outcome<QList<AuditLogRecord>>& o) {
            if (load != m_loads)
                return;
            // m_waiting stays true here, so typing in the search leaves the page as it is until a
            // later load succeeds.
            if (!o.ok()) {
                diag::err(QStringLiteral("[AuditLog] load failed: ") + o.error);
                return; // stays on "Loading…"
            }
            m_entries = *o.value;
            // Must be cleared before rebuild(), which returns at once while it is set.
            m_waiting = false;
            rebuild();
            emit listShown();
        });
}

// Looks at the stored values, not at the labels in the table, so the "System" shown for an entry
// without a user is not searched as a name. The action is compared case-sensitively with the
// lower-cased search, which relies on action codes being lower case.
bool AuditLogScreen::matches(const AuditLogRecord& entry, const QString& search) const
{
    return search.isEmpty() || entry.description.contains(search, Qt::CaseInsensitive) ||
           entry.user_name.value_or(QString()).contains(search, Qt::CaseInsensitive) ||
           entry.action.contains(search.toLower());
}

void AuditLogScreen::rebuild()
{
    if (m_waiting)
        return; // the search applies once the entries are in
    const QString search = m_search->text();
    QList<AuditLogRecord> shown;
    for (const AuditLogRecord& e : m_entries)
        if (matches(e, search))
            shown.append(e);
    // Rows are reused between searches, so the old contents go first.
    m_table->clearContents();
    m_table->setRowCount(int(shown.size()));
    for (int r = 0; r < shown.size(); ++r) {
        const AuditLogRecord& e = shown.at(r);
        const audit::ActionLook look = audit::look(e.action);
        m_table->setItem(r, 0, w::item(format::logTime(e.created_at)));
        m_table->setItem(r, 1, w::item(look.label, look.tone));
        const bool system = !e.user_name;
        m_table->setItem(r, 2,
                         w::item(system ? QStringLiteral("System") : *e.user_name, {},
                                 system ? QStringLiteral("#9ca3af") : QString()));
        const QString& description = e.description;
        const bool hasOld = e.old_value.has_value();
        const bool hasNew = e.new_value.has_value();
        m_table->setItem(r, 3, w::item(description));
        if (hasOld || hasNew) {
            // The change under the description: the old value struck through, the new one bold.
            QString change;
            // With an old value of 10 and a new one of 12 this gives a struck-through 10, an arrow
            // and a bold 12. When only one of them exists, it stands alone without the arrow.
            if (hasOld)
                change +=
                    QStringLiteral("<s style='color:#9ca3af'>") + e.old_value->toHtmlEscaped() + QStringLiteral("</s>");
            if (hasOld && hasNew)
                change += QStringLiteral(" → ");
            if (hasNew)
                change += QStringLiteral("<b>") + e.new_value->toHtmlEscaped() + QStringLiteral("</b>");
            // The label renders rich text, so the description and both values are escaped: a "<b>"
            // in the data appears as typed instead of changing the format.
            auto* cell = new QLabel(description.toHtmlEscaped() + QStringLiteral("<br>") + change);
            cell->setObjectName(QStringLiteral("auditChange"));
            cell->setTextFormat(Qt::RichText);
            cell->setContentsMargins(4, 2, 4, 2);
            // The label already shows the description, so the item's own text is made transparent
            // to avoid drawing it twice. The item must have been set before this line, or item()
            // would return null.
            m_table->item(r, 3)->setForeground(Qt::transparent);
            m_table->setCellWidget(r, 3, cell);
        }
        const QString& type = e.entity_type;
        // Type "expense" with id 42 reads "expense #42". A type without an id stands alone, and an
        // id without a type leaves the cell empty.
        m_table->setItem(r, 4,
                         w::item(type.isEmpty() || !e.entity_id
                                     ? type
                                     : type + QStringLiteral(" #") + QString::number(*e.entity_id)));
    }
    m_table->resizeRowsToContents();
    // The empty page also appears when entries were loaded but none matches the search. The cast
    // gives both branches of the conditional a common pointer type.
    m_stack->setCurrentWidget(shown.isEmpty() ? static_cast<QWidget*>(m_empty) : m_table);
    // The second number counts the loaded entries before the search, as in "Showing 3 of 120
    // entries".
    m_count->setText(QStringLiteral("Showing %1 of %2 entries").arg(shown.size()).arg(m_entries.size()));
}

} // namespace kovira
