/*
 * Sends one line as UTF-8 to standard output or standard error and flushes it immediately, so it
 * shows up at once even through a pipe.
 */
#include "host/diag.h"

#include <cstdio>

namespace kovira::diag {

void out(const QString& line)
{
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fflush(stdout);
}

void err(const QString& line)
{
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
    std::fflush(stderr);
}

} // namespace kovira::diag
