#pragma once

#include "host/sql_value.h"

#include <QPointer>

#include "app/access/user_service.h"
#include <optional>

#include <QWidget>

class QLabel;
class QPushButton;
class QTableWidget;

namespace kovira {

class ScreenContext;

// User Management: every account, and for holders of users:manage the create/edit, PIN and
// (de)activate actions. Reports results in a one-message notice of its own.
class UsersScreen : public QWidget
{
    Q_OBJECT
public:
    explicit UsersScreen(ScreenContext& context, QWidget* parent = nullptr);
    ~UsersScreen() override;

    void reload();
    // "✓ text" or "⚠ text"; each message clears the notice 3000 ms after it was shown.
    void notify(const QString& text, bool error);
    QString notice() const;
    const QList<UserRecord>& users() const { return m_users; }

    void toggleActive(const UserRecord& user);

private:
    void fillTable();
    void openUserForm(const std::optional<UserRecord>& user);
    void openSetPin(const UserRecord& user);

    ScreenContext& m_context;
    QList<UserRecord> m_users;
    QLabel* m_count;
    QTableWidget* m_table;
    QLabel* m_empty;
    QPointer<QLabel> m_notice;
};

} // namespace kovira
