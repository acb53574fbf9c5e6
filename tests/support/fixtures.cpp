#include "support/fixtures.h"

#include <QDir>

namespace fixtures {

qint64 addUser(TempHost& t, const UserSpec& spec)
{
    const qint64 id = t.app().users().createUser(
        kovira::NewUser{spec.username,
                        kPasswordSecret1,
                        spec.fullName,
                        spec.role,
                        {},
                        {},
                        {},
                        spec.pinHash.isEmpty() ? std::nullopt : std::optional(spec.pinHash)});
    if (!spec.createdAt.isEmpty())
        t.db().execute(QStringLiteral("UPDATE users SET created_at = $1 WHERE id = $2"), {spec.createdAt, id});
    if (!spec.active)
        t.app().users().toggleUserActive(id, false);
    return id;
}

void completeSetup(TempHost& t)
{
    t.app().services().settingsService().updateSetting(QStringLiteral("setup_completed"), QStringLiteral("true"));
}

} // namespace fixtures
