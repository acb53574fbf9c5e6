/*
 * Wires the host's services together and publishes its native operations as named commands. The
 * constructor loads the migrations, creates the updater, SQL bridge and secret store, then fills
 * the command table. A caller's JSON arguments go through that table to a handler, which calls the
 * password, printer or backup functions and packs the result back into JSON. The automatic backup
 * runs apart from this on one thread, started by the start-up hook and joined by the destructor.
 */
#include "host/host.h"

#include "host/backup.h"
#include "host/clock.h"
#include "host/error.h"
#include "host/migrations.h"
#include "host/passwords.h"
#include "host/printers.h"
#include "host/updater.h"

#include <QJsonArray>

namespace kovira {

using Arg = CommandTable::Arg;
using ArgType = CommandTable::ArgType;

// The migration list comes first: a schema script that cannot be read throws Error out of the
// constructor before any service is created.
Host::Host(AppPaths paths) : m_paths(std::move(paths))
{
    const QList<Migration> migrations = schemaMigrations();
    m_updater = std::make_unique<Updater>(UpdaterConfig::builtIn(m_paths));
    m_bridge = std::make_unique<SqlBridge>(m_paths);
    // The scripts are tied to the connection name here, ahead of the first use that opens the
    // database.
    m_bridge->addMigrations(QString::fromLatin1(kDatabaseConnection), migrations);
    QString keyPath;
    try {
        keyPath = m_paths.secretKeyPath();
    } catch (const Error&) {
        // No data folder: secrets cannot be stored, and neither can anything else; the
        // database open reports the real error.
    }
    m_secrets = SecretStore::forThisSystem(keyPath);
    registerCommands();
}

// Destroying a std::thread that is still joinable ends the program through std::terminate, so the
// join is needed even when the backup finished long ago. It is skipped when the hook never ran.
Host::~Host()
{
    if (m_backup.joinable())
        m_backup.join();
}

void Host::registerCommands()
{
    m_commands.add(QStringLiteral("hash_password"), {Arg{QStringLiteral("password"), ArgType::String}},
                   [](const QJsonObject& a) { return QJsonValue(passwords::hash(a.value(u"password").toString())); });
    m_commands.add(QStringLiteral("verify_password"),
                   {Arg{QStringLiteral("password"), ArgType::String}, Arg{QStringLiteral("hash"), ArgType::String}},
                   [](const QJsonObject& a) {
                       return QJsonValue(
                           passwords::verify(a.value(u"password").toString(), a.value(u"hash").toString()));
                   });
    m_commands.add(QStringLiteral("list_printers"), {},
                   [](const QJsonObject&) { return QJsonValue(QJsonArray::fromStringList(printers::list())); });
    m_commands.add(
        QStringLiteral("print_raw_escpos"),
        {Arg{QStringLiteral("printerName"), ArgType::String}, Arg{QStringLiteral("data"), ArgType::ByteList}},
        [](const QJsonObject& a) {
            QByteArray bytes;
            // Each number becomes one byte: 27 turns into 0x1B, and 200 keeps the bit pattern 0xC8
            // even where char is signed.
            for (const QJsonValue& v : a.value(u"data").toArray())
                bytes.append(char(v.toInt()));
            printers::printRaw(a.value(u"printerName").toString(), bytes);
            return QJsonValue();
        });
    m_commands.add(QStringLiteral("open_cash_drawer"), {Arg{QStringLiteral("printerName"), ArgType::String}},
                   [](const QJsonObject& a) {
                       printers::openCashDrawer(a.value(u"printerName").toString());
                       return QJsonValue();
                   });
    // The backup handlers capture this copy by value, so they need no pointer back to the host.
    const AppPaths paths = m_paths;
    // The clock is read when the command runs, not when it is registered, and the time is handed
    // over in UTC.
    m_commands.add(QStringLiteral("backup_database"), {Arg{QStringLiteral("destDir"), ArgType::String}},
                   [paths](const QJsonObject& a) {
                       return QJsonValue(
                           backup::backupTo(paths, a.value(u"destDir").toString(), clock().now().toUTC()));
                   });
    m_commands.add(QStringLiteral("restore_database"), {Arg{QStringLiteral("backupPath"), ArgType::String}},
                   [paths](const QJsonObject& a) {
                       return QJsonValue(backup::restoreDatabase(paths, a.value(u"backupPath").toString()));
                   });
    m_commands.add(QStringLiteral("list_backups"), {}, [paths](const QJsonObject&) {
        QJsonArray list;
        for (const backup::BackupRecord& r : backup::listBackups(paths))
            list.append(QJsonObject{{QStringLiteral("filename"), r.filename},
                                    {QStringLiteral("path"), r.path},
                                    {QStringLiteral("size_kb"), double(r.sizeKb)},
                                    {QStringLiteral("date"), r.date}});
        return QJsonValue(list);
    });
    m_commands.add(QStringLiteral("list_safety_copies"), {}, [paths](const QJsonObject&) {
        QJsonArray list;
        for (const backup::BackupRecord& r : backup::listSafetyCopies(paths))
            list.append(QJsonObject{{QStringLiteral("filename"), r.filename},
                                    {QStringLiteral("path"), r.path},
                                    {QStringLiteral("size_kb"), double(r.sizeKb)},
                                    {QStringLiteral("date"), r.date},
                                    {QStringLiteral("label"), backup::safetyLabel(r)}});
        return QJsonValue(list);
    });
    m_commands.add(QStringLiteral("get_backup_info"), {}, [paths](const QJsonObject&) {
        const backup::BackupInfo i = backup::backupInfo(paths);
        return QJsonValue(QJsonObject{{QStringLiteral("db_size_kb"), double(i.dbSizeKb)},
                                      {QStringLiteral("db_path"), i.dbPath},
                                      {QStringLiteral("auto_backup_count"), i.autoBackupCount},
                                      {QStringLiteral("last_auto_backup"), i.lastAutoBackup},
                                      {QStringLiteral("max_auto_backups"), i.maxAutoBackups}});
    });
    m_commands.add(QStringLiteral("print_html_receipt"), {Arg{QStringLiteral("html"), ArgType::String}},
                   [](const QJsonObject& a) {
                       printers::printHtml(a.value(u"html").toString());
                       return QJsonValue();
                   });
}

// Without a data folder the path stays empty and the caller still gets a store, whose reads answer
// empty text instead of throwing.
LocalStore Host::localStore() const
{
    QString path;
    try {
        path = m_paths.dataDir() + QStringLiteral("/local-store.json");
    } catch (const Error&) {
    }
    return LocalStore(path);
}

void Host::runStartupHook()
{
    // A thread stays joinable after its function returns until it is joined, so a second call does
    // nothing even once the first backup is done.
    if (m_backup.joinable())
        return;
    // The thread works on its own copy of the paths and touches no member of the host.
    m_backup = std::thread([paths = m_paths] { backup::runAutoBackupReporting(paths); });
}

} // namespace kovira
