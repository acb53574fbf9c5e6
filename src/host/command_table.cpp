/*
 * Finds a command by name, checks its declared arguments in order and runs its body, turning an
 * unknown name, the first bad argument or a thrown Error into a failure result. Undeclared keys
 * are not checked and still reach the body, which receives the whole object.
 */
#include "host/command_table.h"

#include "host/error.h"

#include <QJsonArray>

namespace kovira {

namespace {

// Empty when the value fits the declared type, else why not.
QString typeMismatch(const QJsonValue& v, CommandTable::ArgType type)
{
    switch (type) {
    case CommandTable::ArgType::String:
        return v.isString() ? QString() : QStringLiteral("expected a text value");
    case CommandTable::ArgType::ByteList: {
        if (!v.isArray())
            return QStringLiteral("expected a list of byte values");
        const QJsonArray list = v.toArray();
        for (qsizetype i = 0; i < list.size(); ++i) {
            const QJsonValue e = list.at(i);
            const double d = e.toDouble(-1);
            // The range is tested before the cast, so a number too large for int is never
            // converted. 3.5 is refused because the cast gives 3, while 3.0 passes.
            if (!e.isDouble() || d < 0 || d > 255 || d != static_cast<double>(static_cast<int>(d)))
                return QStringLiteral("element %1 is not a byte value (an integer from 0 to 255)").arg(i);
        }
        return {};
    }
    }
    return {};
}

} // namespace

void CommandTable::add(const QString& name, QList<Arg> args, Body body)
{
    // Adding a name again replaces the earlier command.
    m_commands[name] = Command{std::move(args), std::move(body)};
}

CommandResult CommandTable::invoke(const QString& name, const QJsonObject& args) const
{
    const auto it = m_commands.find(name);
    if (it == m_commands.end())
        return CommandResult::failure(QStringLiteral("command %1 not found").arg(name));
    const Command& command = it->second;
    for (const Arg& arg : command.args) {
        QString reason;
        const QJsonValue v = args.value(arg.key);
        // An explicit JSON null counts as missing, so a body can rely on a value for every
        // declared key.
        if (v.isUndefined() || v.isNull())
            reason = QStringLiteral("missing required key %1").arg(arg.key);
        else
            reason = typeMismatch(v, arg.type);
        if (!reason.isEmpty())
            return CommandResult::failure(
                QStringLiteral("invalid args `%1` for command `%2`: %3").arg(arg.key, name, reason));
    }
    // Only Error becomes a result; another exception type passes through to the caller.
    try {
        return CommandResult::success(command.body(args));
    } catch (const Error& e) {
        return CommandResult::failure(e.message());
    }
}

} // namespace kovira
