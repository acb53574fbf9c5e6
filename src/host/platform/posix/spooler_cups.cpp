// Printing on Linux and macOS through CUPS; documents open with xdg-open.
#include "host/platform/platform.h"

#include <QProcess>
#include <QString>

#include <cups/cups.h>

namespace kovira::platform {

namespace {

bool failed(const char* step, std::string& error)
{
    error = std::string(step) + " failed: " + cupsLastErrorString();
    return false;
}

} // namespace

bool listPrinters(std::vector<std::string>& names, std::string& error)
{
    cups_dest_t* dests = nullptr;
    const int count = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
    names.clear();
    for (int i = 0; i < count; ++i)
        names.emplace_back(dests[i].name);
    cupsFreeDests(count, dests);
    if (count == 0 && cupsLastError() > IPP_STATUS_OK_EVENTS_COMPLETE &&
        cupsLastError() != IPP_STATUS_ERROR_NOT_FOUND) {
        error = cupsLastErrorString();
        return false;
    }
    return true;
}

bool printRaw(const std::string& printer, std::string_view bytes, const std::string& jobName, std::string& error)
{
    // A raw job streamed to the spooler over a connection of its own: no file between, so jobs
    // never share or swap bytes, and the device gets them untouched.
    http_t* http = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, 30000, nullptr);
    if (!http)
        return failed("connect", error);
    struct Close
    {
        http_t* http;
        ~Close() { httpClose(http); }
    } closeLater{http};
    const char* name = printer.c_str();
    if (bytes.empty()) {
        // CUPS refuses a document without bytes ("No file in print request"); nothing to print
        // is done once the printer is known to be there.
        cups_dest_t* dest = cupsGetNamedDest(http, name, nullptr);
        if (!dest)
            return failed("find printer", error);
        cupsFreeDests(1, dest);
        return true;
    }
    const int job = cupsCreateJob(http, name, jobName.c_str(), 0, nullptr);
    if (job == 0)
        return failed("create job", error);
    if (cupsStartDocument(http, name, job, "receipt", CUPS_FORMAT_RAW, 1) != HTTP_STATUS_CONTINUE) {
        cupsCancelJob2(http, name, job, 0);
        return failed("start document", error);
    }
    if (cupsWriteRequestData(http, bytes.data(), bytes.size()) != HTTP_STATUS_CONTINUE) {
        cupsFinishDocument(http, name);
        cupsCancelJob2(http, name, job, 0);
        return failed("send data", error);
    }
    if (cupsFinishDocument(http, name) > IPP_STATUS_OK_CONFLICTING)
        return failed("finish document", error);
    return true;
}

bool openDocument(const std::string& path, std::string& error)
{
    if (QProcess::startDetached(QStringLiteral("xdg-open"), {QString::fromStdString(path)}))
        return true;
    error = "no program could be started to open " + path;
    return false;
}

} // namespace kovira::platform
