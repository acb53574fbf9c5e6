/*
 * Runs a native command and turns a failed result into a thrown Error.
 */
#include "app/data/host_commands.h"

#include "host/error.h"

namespace kovira {

QJsonValue invokeCommand(const Host& host, const QString& command, const QJsonObject& args)
{
    CommandResult r = host.invoke(command, args);
    if (!r.ok)
        throw Error(r.error);
    return r.value;
}

} // namespace kovira
