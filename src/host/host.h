#pragma once

#include "host/app_paths.h"
#include "host/command_table.h"
#include "host/local_store.h"
#include "host/secret_store.h"
#include "host/sql_bridge.h"
#include "host/updater.h"

#include <memory>
#include <thread>

namespace kovira {

// The host shell as the application layer sees it: its services (the SQL bridge, the secret
// store) and the native command table. Everything that touches files, processes or the OS
// goes through here, so tests can run the whole application layer against a temp folder.
class Host
{
public:
    // Builds the host in start-up order: migration list, services, command table.
    // Nothing is opened here; the database opens on the application layer's first use.
    explicit Host(AppPaths paths);
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    const AppPaths& paths() const { return m_paths; }
    SqlBridge& sqlBridge() { return *m_bridge; }
    SecretStore& secrets() { return *m_secrets; }
    // Checks the update feed, downloads, verifies and runs packages.
    Updater& updater() { return *m_updater; }
    // The persistent local store (a JSON file in the data folder).
    LocalStore localStore() const;
    const CommandTable& commands() const { return m_commands; }
    CommandResult invoke(const QString& command, const QJsonObject& args = {}) const
    {
        return m_commands.invoke(command, args);
    }

    // The start-up hook: the daily automatic backup on a thread of its own (once per run).
    // Destroying the host waits for it, so a copy is never cut off half-written.
    void runStartupHook();

private:
    void registerCommands();

    AppPaths m_paths;
    std::unique_ptr<Updater> m_updater;
    std::unique_ptr<SqlBridge> m_bridge;
    std::unique_ptr<SecretStore> m_secrets;
    CommandTable m_commands;
    std::thread m_backup;
};

} // namespace kovira
