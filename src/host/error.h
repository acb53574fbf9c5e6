#pragma once

#include <QString>

#include <exception>

namespace kovira {

// What went wrong, chosen where the failure is raised, so a screen picks its words and tone
// from it instead of reading the message.
enum class ErrorKind
{
    Other,
    Validation,      // what was typed or asked for is not acceptable
    Permission,      // the user acting may not do this
    Conflict,        // the data says no: already done, taken, closed or in use
    NotFound,        // what was named does not exist (any more)
    Busy,            // another writer holds the database; trying again shortly may work
    DiskFull,        // no room to write
    Io,              // the file or the device failed
    Network,         // a server could not be reached or answered wrongly
    TooManyAttempts, // wrong tries past the limit: wait
    Cancelled,       // stopped on purpose
};

// The one failure type of the program: it carries the text a user or a log is meant to read,
// and its kind.
class Error : public std::exception
{
public:
    explicit Error(QString message, ErrorKind kind = ErrorKind::Other)
        : m_message(std::move(message)), m_utf8(m_message.toUtf8()), m_kind(kind)
    {
    }

    const QString& message() const noexcept { return m_message; }
    ErrorKind kind() const noexcept { return m_kind; }
    const char* what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
    ErrorKind m_kind;
};

} // namespace kovira
