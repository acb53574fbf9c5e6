#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <functional>
#include <map>

namespace kovira {

// Answer of a native command: a JSON value, or the error text the caller sees.
struct CommandResult
{
    bool ok = true;
    QJsonValue value;
    QString error;

    static CommandResult success(QJsonValue v = QJsonValue()) { return {true, std::move(v), {}}; }
    static CommandResult failure(QString e) { return {false, QJsonValue(), std::move(e)}; }
};

// The host's native commands, called by name with a JSON object of named arguments.
// Arguments are checked against the command's declaration before its body runs.
class CommandTable
{
public:
    enum class ArgType
    {
        String,
        ByteList, // a list of integers 0..255
    };
    struct Arg
    {
        QString key;
        ArgType type;
    };
    // A body answers its value or throws Error with the command's error text.
    using Body = std::function<QJsonValue(const QJsonObject& args)>;

    void add(const QString& name, QList<Arg> args, Body body);
    bool contains(const QString& name) const { return m_commands.count(name) != 0; }

    // Safe from any thread once registration is over; bodies decide their own threading.
    CommandResult invoke(const QString& name, const QJsonObject& args = {}) const;

private:
    struct Command
    {
        QList<Arg> args;
        Body body;
    };
    std::map<QString, Command> m_commands;
};

} // namespace kovira
