#pragma once

#include "app/ui/widgets/page_stack.h"

#include "app/audit/audit_service.h"

#include <QWidget>

class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;

class QTableWidget;

namespace kovira {

class ScreenContext;

// Who did what: the audit entries of a period (UTC calendar dates), by action and user, with a
// search over what was loaded.
class AuditLogScreen : public QWidget
{
    Q_OBJECT
public:
    explicit AuditLogScreen(ScreenContext& context, QWidget* parent = nullptr);

    void reload();
    const QList<AuditLogRecord>& loaded() const { return m_entries; }

signals:
    void listShown();

private:
    bool matches(const AuditLogRecord& entry, const QString& search) const;
    void rebuild();

    ScreenContext& m_context;
    int m_loads = 0;
    bool m_waiting = true;
    QList<AuditLogRecord> m_entries;
    QDateEdit* m_from;
    QDateEdit* m_to;
    QComboBox* m_action;
    QComboBox* m_user;
    QLineEdit* m_search;
    ui::PageStack* m_stack;
    QLabel* m_loading;
    QLabel* m_empty;
    QTableWidget* m_table;
    QLabel* m_count;
};

} // namespace kovira
