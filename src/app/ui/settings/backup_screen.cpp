/*
 * Shows the state of the database backups and runs manual copies and restores on workers. reload()
 * fetches the overview and the file list, present() paints them, and a finished manual copy loads
 * them again. A restore takes two steps: setPending() stores a file picked from disk or from the
 * history table, and confirmRestore() acts on it. The restore card is derived from m_pending and
 * m_restoring, so rebuildRestoreCard() has to run after either of them changes.
 */
#include "app/ui/settings/backup_screen.h"

#include "app/common/async.h"
#include "app/ui/widgets/badge_delegate.h"
#include "app/ui/widgets/dialogs.h"
#include "app/ui/widgets/overlay_root.h"
#include "app/ui/widgets/screen_context.h"
#include "app/ui/widgets/widgets.h"

#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHeaderView>
#include <QPointer>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace kovira {

namespace {

QLabel* wrapped(const QString& text, const QString& name, QWidget* parent)
{
    auto* l = ui::label(text, name, parent);
    l->setWordWrap(true);
    return l;
}

} // namespace

BackupScreen::BackupScreen(ScreenContext& context, QWidget* parent) : QWidget(parent), m_context(context)
{
    setObjectName(QStringLiteral("screen_backup"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // Page 0 is the loading text and page 1 the real content. present() switches by index, so the
    // two must be added in this order.
    m_pages = new QStackedWidget(this);
    outer->addWidget(m_pages);
    auto* loading = ui::label(QStringLiteral("Loading backup information…"), QStringLiteral("backupLoading"));
    loading->setAlignment(Qt::AlignCenter);
    m_pages->addWidget(loading);

    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);
    m_pages->addWidget(page);

    // The three tiles.
    auto* tiles = new QHBoxLayout;
    // Builds one card and hands its labels back through the pointers, so that present() can fill
    // them later. Only the first tile passes smallLabel, because its small line is the database
    // path, known after loading; the other two keep their fixed text.
    const auto tile = [&](const QString& caption, const QString& valueName, QLabel** value, const QString& small,
                          QLabel** smallLabel = nullptr) {
        QVBoxLayout* l = nullptr;
        QFrame* c = ui::card(page, &l);
        l->addWidget(ui::label(caption, QStringLiteral("figureCaption"), c));
        *value = ui::label(QString(), valueName, c);
        (*value)->setProperty("figure", true);
        l->addWidget(*value);
        auto* s = wrapped(small, QStringLiteral("fieldHint"), c);
        if (smallLabel)
            *smallLabel = s;
        l->addWidget(s);
        tiles->addWidget(c, 1);
    };
    tile(QStringLiteral("Database size"), QStringLiteral("backupDbSize"), &m_size, QString(), &m_path);
    tile(QStringLiteral("Last auto-backup"), QStringLiteral("backupLast"), &m_last,
         QStringLiteral("runs daily on launch"));
    tile(QStringLiteral("Auto-backups stored"), QStringLiteral("backupCount"), &m_count,
         QStringLiteral("oldest rotated out automatically"));
    layout->addLayout(tiles);

    // Manual backup.
    QVBoxLayout* ml = nullptr;
    QFrame* manual = ui::card(page, &ml);
    auto* mh = new QHBoxLayout;
    mh->addWidget(ui::label(QStringLiteral("Manual Backup"), QStringLiteral("cardTitle"), manual), 1);
    auto* refresh = ui::button(QStringLiteral("⟳"), QStringLiteral("backupRefresh"), manual);
    refresh->setToolTip(QStringLiteral("Refresh"));
    refresh->setProperty("iconButton", true);
    connect(refresh, &QPushButton::clicked, this, &BackupScreen::reload);
    mh->addWidget(refresh);
    ml->addLayout(mh);
    ml->addWidget(
        wrapped(QStringLiteral("Save a copy of the database to any location — a USB drive, an external hard "
                               "disk, or a cloud-synced folder (Dropbox, Google Drive, OneDrive). The file is "
                               "named with today's date and time so multiple backups can coexist in the same "
                               "folder."),
                QStringLiteral("pageText"), manual));
    m_save = ui::button(QStringLiteral("Save backup to folder…"), QStringLiteral("saveBackupButton"), manual);
    m_save->setProperty("primary", true);
    connect(m_save, &QPushButton::clicked, this, &BackupScreen::saveBackup);
    ml->addWidget(m_save, 0, Qt::AlignLeft);
    ml->addWidget(
        wrapped(QStringLiteral("<b>💡 Tip:</b> Back up to a USB drive or cloud folder daily. Keep at least one "
                               "copy off-site (not on the same computer) in case of hardware failure or "
                               "theft."),
                QStringLiteral("backupTip"), manual));
    layout->addWidget(manual);

    // Restore.
    QVBoxLayout* rl = nullptr;
    QFrame* restore = ui::card(page, &rl);
    rl->addWidget(ui::label(QStringLiteral("Restore"), QStringLiteral("cardTitle"), restore));
    rl->addWidget(wrapped(QStringLiteral("<b>Warning:</b> Restoring a backup replaces the current database. All sales, "
                                         "products, and customers added after the backup was made will be lost. A "
                                         "safety copy of the current database is automatically saved before restore."
                                         "<b> The app must be restarted after a restore.</b>"),
                          QStringLiteral("restoreWarning"), restore));
    m_choose = ui::button(QStringLiteral("Choose backup file to restore…"), QStringLiteral("chooseRestoreButton"));
    m_choose->setProperty("secondary", true);
    connect(m_choose, &QPushButton::clicked, this, &BackupScreen::chooseRestoreFile);
    // The button gets a box of its own so that rebuildRestoreCard() can swap the whole row for the
    // confirmation box. Exactly one of the two is meant to show: this one with no file pending,
    // the other with one.
    m_chooseBox = new QWidget(restore);
    auto* chooseBox = m_chooseBox;
    auto* cl = new QHBoxLayout(chooseBox);
    cl->setContentsMargins(0, 0, 0, 0);
    cl->addWidget(m_choose);
    cl->addStretch();
    rl->addWidget(chooseBox);
    auto* confirmBox = new QFrame(restore);
    m_confirmBox = confirmBox;
    confirmBox->setObjectName(QStringLiteral("restoreConfirmBox"));
    auto* xl = new QVBoxLayout(confirmBox);
    xl->addWidget(ui::label(QStringLiteral("⚠ Confirm restore"), QStringLiteral("restoreConfirmTitle"), confirmBox));
    m_pendingText = wrapped(QString(), QStringLiteral("restorePending"), confirmBox);
    xl->addWidget(m_pendingText);
    auto* xb = new QHBoxLayout;
    m_confirm =
        ui::button(QStringLiteral("Yes, restore this backup"), QStringLiteral("confirmRestoreButton"), confirmBox);
    m_confirm->setProperty("danger", true);
    m_cancelPending = ui::button(QStringLiteral("Cancel"), QStringLiteral("cancelRestoreButton"), confirmBox);
    m_cancelPending->setProperty("secondary", true);
    connect(m_confirm, &QPushButton::clicked, this, &BackupScreen::confirmRestore);
    // Cancel only forgets the choice. Nothing has been sent to the backup service before
    // confirmRestore().
    connect(m_cancelPending, &QPushButton::clicked, this, [this] { setPending(std::nullopt); });
    xb->addWidget(m_confirm);
    xb->addWidget(m_cancelPending);
    xb->addStretch();
    xl->addLayout(xb);
    rl->addWidget(confirmBox);
    layout->addWidget(restore);

    // Automatic backup history.
    QVBoxLayout* hl = nullptr;
    QFrame* history = ui::card(page, &hl);
    auto* hh = new QHBoxLayout;
    m_historyTitle = ui::label(QString(), QStringLiteral("cardTitle"), history);
    hh->addWidget(m_historyTitle, 1);
    m_historyNote = ui::label(QString(), QStringLiteral("fieldHint"), history);
    m_historyNote->setWordWrap(false);
    hh->addWidget(m_historyNote);
    hl->addLayout(hh);
    // Index 0 is the empty notice and index 1 the table; present() relies on that order.
    m_historyArea = new QStackedWidget(history);
    auto* empty = new QWidget;
    auto* el = new QVBoxLayout(empty);
    auto* icon = ui::label(QStringLiteral("💾"), QStringLiteral("emptyIcon"), empty);
    icon->setAlignment(Qt::AlignCenter);
    el->addWidget(icon);
    auto* emptyText =
        ui::label(QStringLiteral("No automatic backups yet.\nOne will be created the next time the app launches."),
                  QStringLiteral("historyEmpty"), empty);
    emptyText->setAlignment(Qt::AlignCenter);
    el->addWidget(emptyText);
    m_historyArea->addWidget(empty);
    m_table = new QTableWidget(0, 4);
    m_table->setObjectName(QStringLiteral("backupHistory"));
    m_table->setHorizontalHeaderLabels(
        {QStringLiteral("Date"), QStringLiteral("File"), QStringLiteral("Size"), QStringLiteral("")});
    m_table->verticalHeader()->hide();
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    // A view does not own its delegate, so the table is passed as parent to have it deleted along
    // with the table.
    m_table->setItemDelegate(new BadgeDelegate(m_table));
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // Has to follow the call above, which sets the mode of all columns and would otherwise
    // overwrite the stretch of the file name column.
    m_table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    m_table->setMinimumHeight(240);
    m_historyArea->addWidget(m_table);
    hl->addWidget(m_historyArea);
    layout->addWidget(history);
    layout->addStretch();

    // Needs both boxes and their buttons to exist, so it comes after the whole page is built. With
    // nothing pending yet it hides the confirmation box.
    rebuildRestoreCard();
    reload();
}

void BackupScreen::reload()
{
    // Numbers each load so that only the newest one is shown. If Refresh is pressed while load 1
    // is running, m_loads becomes 2; the answer of load 1 then finds 1 != 2 and is dropped,
    // without emitting loaded().
    const int load = ++m_loads;
    // The service is copied and the user id read here, so the worker needs neither the screen nor
    // the context.
    const BackupService backups = m_context.backups();
    const qint64 user = m_context.user().userId;
    using Answers = std::pair<BackupOverview, QList<BackupFile>>;
    // Both answers are taken together, or neither.
    runAsync(
        this,
        [backups, user]() {
            return Answers{backups.info(user), backups.list(user)};
        },
        [this, load](const Outcome<Answers>& outcome) {
            if (load != m_loads)
                return;
            if (!outcome.ok()) {
                m_context.toast(QStringLiteral("Failed to load backup info: ") + outcome.error,
                                QStringLiteral("error"));
                // A failed load still calls present(), which leaves the loading page. Otherwise a
                // failure of the first load would keep the Refresh button out of reach.
                present(std::nullopt, {});
            } else {
                present(outcome.value->first, outcome.value->second);
            }
            emit loaded();
        });
}

// Paints one answer in full, replacing what an earlier one left. Without info the tiles show a
// size of 0, an empty path, a dash for the last backup and "0 / 7"; the 7 is used only in that
// case, since a loaded overview brings its own limit.
void BackupScreen::present(const std::optional<BackupOverview>& info, const QList<BackupFile>& files)
{
    m_pages->setCurrentIndex(1);
    m_size->setText(BackupService::size(info ? info->db_size_kb : 0));
    // Paths as the system writes them (backslashes on Windows).
    m_path->setText(info ? QDir::toNativeSeparators(info->db_path) : QString());
    m_last->setText(info && !info->last_auto_backup.isEmpty() ? info->last_auto_backup : QStringLiteral("—"));
    const int max = info ? info->max_auto_backups : 7;
    m_count->setText(QStringLiteral("%1 / %2").arg(info ? info->auto_backup_count : 0).arg(max));
    m_history = files;
    // The title counts automatic backups only, while the table lists safety copies as well: five
    // files of which two are safety copies give "(3)" above five rows. The empty notice below
    // depends on the whole list, so safety copies alone still bring up the table.
    const auto autos = std::count_if(files.cbegin(), files.cend(), [](const BackupFile& f) { return !f.safety; });
    m_historyTitle->setText(QStringLiteral("Automatic Backup History (%1)").arg(autos));
    m_historyNote->setText(QStringLiteral("Last %1 days · rotates automatically").arg(max));
    m_historyArea->setCurrentIndex(files.isEmpty() ? 0 : 1);
    // Shrinking the table deletes the surplus rows with their items and buttons. In the rows that
    // remain, setItem and setCellWidget delete what they replace, so repeated loads do not pile up
    // widgets.
    m_table->setRowCount(int(files.size()));
    for (int r = 0; r < files.size(); ++r) {
        const BackupFile& f = files.at(r);
        auto* date = new QTableWidgetItem(f.safety ? f.label : f.date);
        QFont bold = date->font();
        bold.setBold(true);
        date->setFont(bold);
        // Only the first row can be marked as the latest, which relies on the order in which the
        // service lists the files. A safety copy in that row gets its own badge instead.
        if (r == 0 && !f.safety) {
            date->setData(BadgeDelegate::kToneRole, QStringLiteral("green"));
            date->setData(BadgeDelegate::kBadgesRole, QStringList{f.date, QStringLiteral("Latest")});
        } else if (f.safety) {
            date->setData(BadgeDelegate::kToneRole, QStringLiteral("grey"));
            date->setData(BadgeDelegate::kBadgesRole, QStringList{f.label, QStringLiteral("Safety copy")});
        }
        m_table->setItem(r, 0, date);
        m_table->setItem(r, 1, new QTableWidgetItem(f.filename));
        m_table->setItem(r, 2, new QTableWidgetItem(BackupService::size(f.size_kb)));
        auto* restore = ui::button(QStringLiteral("Restore"), QStringLiteral("restoreBackup_%1").arg(r));
        restore->setToolTip(QStringLiteral("Restore this backup"));
        restore->setProperty("iconButton", true);
        // The entry is captured by value, so the button still names the file of its row after
        // m_history has been replaced.
        connect(restore, &QPushButton::clicked, this, [this, f] { setPending(f); });
        m_table->setCellWidget(r, 3, restore);
    }
}

void BackupScreen::saveBackup()
{
    // m_saving is tested here and again in the callback. It is set only once a folder has been
    // chosen, so two choosers could be opened before either starts a copy; the second test lets
    // just one of them through.
    if (m_saving)
        return;
    dialogs::chooseFolder(this, QStringLiteral("Choose backup destination"), [this](const QString& folder) {
        // An empty folder means that nothing was chosen, and the button stays as it was.
        if (folder.isEmpty() || m_saving)
            return;
        m_saving = true;
        m_save->setEnabled(false);
        m_save->setText(QStringLiteral("Saving backup…"));
        const BackupService backups = m_context.backups();
        const qint64 user = m_context.user().userId;
        // A large database takes a while to copy: the window keeps painting meanwhile.
        runAsync(
            this, [backups, user, folder]() { return backups.backupTo(user, folder); },
            [this](const Outcome<QString>& outcome) {
                // The flag and the button are restored before the outcome is looked at, so a
                // failed copy can be tried again.
                m_saving = false;
                m_save->setEnabled(true);
                m_save->setText(QStringLiteral("Save backup to folder…"));
                if (!outcome.ok()) {
                    m_context.toast(QStringLiteral("Backup failed: ") + outcome.error, QStringLiteral("error"));
                    return;
                }
                m_context.toast(QStringLiteral("Backup saved to: ") + QDir::toNativeSeparators(*outcome.value),
                                QStringLiteral("success"));
                // The tiles and the history are read again after the copy instead of being
                // adjusted by hand.
                reload();
            });
    });
}

void BackupScreen::chooseRestoreFile()
{
    dialogs::openFile(this, QStringLiteral("Select a backup file to restore"), QStringLiteral("Database (*.db)"),
                      [this](const QString& path) {
                          if (path.isEmpty())
                              return;
                          // Only the path and the file name are filled in. That is enough for the
                          // pending restore: the card shows the name and confirmRestore() uses the
                          // path.
                          BackupFile f;
                          f.path = path;
                          // Splits at both kinds of slash, so "C:\data\shop.db" and
                          // "/data/shop.db" both give "shop.db".
                          f.filename = path.split(QRegularExpression(QStringLiteral("[\\\\/]"))).last();
                          setPending(f);
                      });
}

void BackupScreen::setPending(const std::optional<BackupFile>& file)
{
    m_pending = file;
    rebuildRestoreCard();
}

void BackupScreen::rebuildRestoreCard()
{
    // The confirmation box stays up while a restore runs, because m_pending is cleared only when
    // the answer arrives. In that time the three buttons are disabled and the confirm button reads
    // "Restoring…".
    m_chooseBox->setVisible(!m_pending);
    m_confirmBox->setVisible(m_pending.has_value());
    // The text is rich text, so the name is escaped: a file called "a<b>.db" is shown by that name
    // and its "<b>" is not taken as markup. An entry without a file name is shown by its path.
    if (m_pending)
        m_pendingText->setText(
            QStringLiteral("This will replace the live database with:<br><b>%1</b>")
                .arg((m_pending->filename.isEmpty() ? m_pending->path : m_pending->filename).toHtmlEscaped()));
    m_choose->setEnabled(!m_restoring);
    m_confirm->setEnabled(!m_restoring);
    m_cancelPending->setEnabled(!m_restoring);
    m_confirm->setText(m_restoring ? QStringLiteral("Restoring…") : QStringLiteral("Yes, restore this backup"));
}

void BackupScreen::confirmRestore()
{
    if (!m_pending || m_restoring)
        return;
    // Copied before the worker starts, so a later setPending() cannot change which file is being
    // restored.
    const QString path = m_pending->path;
    m_restoring = true;
    rebuildRestoreCard();
    const BackupService backups = m_context.backups();
    const qint64 user = m_context.user().userId;
    // The answer goes to the window, not to this screen: signing out while the restore runs
    // must not lose the restart onto the restored data.
    QPointer<BackupScreen> self(this);
    QPointer<ScreenContext> context(&m_context);
    QWidget* window = m_context.overlays().window();
    runAsync(
        &m_context.overlays(), [backups, user, path]() { return backups.restore(user, path); },
        [self, context, window](const Outcome<QString>& outcome) {
            // Runs before the failure check, so the card is unlocked after a failed restore too.
            // The choice is dropped in both cases, and a new attempt starts with picking a file.
            if (self) {
                self->m_restoring = false;
                self->m_pending.reset();
                self->rebuildRestoreCard();
            }
            if (!outcome.ok()) {
                if (context)
                    context->toast(QStringLiteral("Restore failed: ") + outcome.error, QStringLiteral("error"));
                return;
            }
            if (context)
                if (context) {
                    context->toast(QStringLiteral("Database restored. Please restart the app to apply changes."),
                                   QStringLiteral("success"));
                    // A successful restore answers with the path of the copy kept of the replaced
                    // database. When it is empty there is nothing to name and the second message
                    // is left out.
                    if (!outcome.value->isEmpty())
                        context->toast(QStringLiteral("The replaced database was kept as ") +
                                           QFileInfo(*outcome.value).fileName() + u'.',
                                       QStringLiteral("default"));
                }
            // The method is looked up by name at run time, so renaming it in the window class
            // would still compile here but no longer restart the app.
            QMetaObject::invokeMethod(window, "restartSoon"); // starts again on the restored data
        });
}

} // namespace kovira
