#pragma once

#include "app/backup/backup_service.h"

#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;
class QStackedWidget;
class QTableWidget;
class QVBoxLayout;

namespace kovira {

class ScreenContext;

// Backup & Restore: the database's size and the automatic copies, a manual copy to any folder,
// and a restore (from a chosen file or an automatic copy) after a confirmation.
class BackupScreen : public QWidget
{
    Q_OBJECT
public:
    explicit BackupScreen(ScreenContext& context, QWidget* parent = nullptr);

    void reload();
    void saveBackup();
    void chooseRestoreFile();
    // Makes `file` the pending restore: the confirmation box shows it.
    void setPending(const std::optional<BackupFile>& file);
    void confirmRestore();

    const QList<BackupFile>& history() const { return m_history; }

signals:
    void loaded();

private:
    void present(const std::optional<BackupOverview>& info, const QList<BackupFile>& files);
    void rebuildRestoreCard();

    ScreenContext& m_context;
    QStackedWidget* m_pages;
    QLabel* m_size;
    QLabel* m_path;
    QLabel* m_last;
    QLabel* m_count;
    QPushButton* m_save;
    QWidget* m_chooseBox;
    QWidget* m_confirmBox;
    QPushButton* m_choose;
    QLabel* m_pendingText;
    QPushButton* m_confirm;
    QPushButton* m_cancelPending;
    QLabel* m_historyTitle;
    QLabel* m_historyNote;
    QStackedWidget* m_historyArea;
    QTableWidget* m_table;
    QList<BackupFile> m_history;
    std::optional<BackupFile> m_pending;
    bool m_saving = false;
    bool m_restoring = false;
    int m_loads = 0;
};

} // namespace kovira
