// The Windows spooler through its own API: names from EnumPrinters, raw jobs written with
// WritePrinter (data type "RAW", so the driver passes the bytes through untouched). No shell, no
// temporary file, no printer share: a printer name is only ever a name.
#include "host/platform/platform.h"
#include "host/platform/windows/win_support.h"

#include <shellapi.h>
#include <winspool.h>

#include <memory>

namespace kovira::platform {

using win::errorText;
using win::utf8;
using win::wide;

bool listPrinters(std::vector<std::string>& names, std::string& error)
{
    // Level 4 asks the spooler for names only: fast, and it includes printers shared from other
    // computers that this user connected.
    const DWORD flags = PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS;
    DWORD needed = 0;
    DWORD count = 0;
    for (int attempt = 0; attempt < 3; ++attempt) {
        std::unique_ptr<BYTE[]> buffer(needed ? new BYTE[needed] : nullptr);
        if (EnumPrintersW(flags, nullptr, 4, buffer.get(), needed, &needed, &count)) {
            const auto* info = reinterpret_cast<const PRINTER_INFO_4W*>(buffer.get());
            names.clear();
            for (DWORD i = 0; i < count; ++i)
                if (info[i].pPrinterName)
                    names.push_back(utf8(info[i].pPrinterName));
            return true;
        }
        const DWORD code = GetLastError();
        if (code != ERROR_INSUFFICIENT_BUFFER) {
            error = errorText(code);
            return false;
        }
        // A printer added meanwhile makes the list longer: ask again with the new size.
    }
    error = "the printer list kept changing";
    return false;
}

bool printRaw(const std::string& printer, std::string_view bytes, const std::string& jobName, std::string& error)
{
    std::wstring name = wide(printer);
    HANDLE handle = nullptr;
    if (!OpenPrinterW(name.data(), &handle, nullptr)) {
        error = "OpenPrinter: " + errorText(GetLastError());
        return false;
    }
    std::wstring title = wide(jobName);
    std::wstring dataType = L"RAW";
    DOC_INFO_1W doc{title.data(), nullptr, dataType.data()};
    bool ok = false;
    if (StartDocPrinterW(handle, 1, reinterpret_cast<BYTE*>(&doc)) == 0) {
        error = "StartDocPrinter: " + errorText(GetLastError());
    } else {
        ok = true;
        size_t sent = 0;
        while (ok && sent < bytes.size()) {
            DWORD written = 0;
            const DWORD piece = DWORD(std::min<size_t>(bytes.size() - sent, 1 << 20));
            if (!WritePrinter(handle, const_cast<char*>(bytes.data() + sent), piece, &written) || written == 0) {
                error = "WritePrinter: " + errorText(GetLastError());
                ok = false;
            }
            sent += written;
        }
        if (!EndDocPrinter(handle) && ok) {
            error = "EndDocPrinter: " + errorText(GetLastError());
            ok = false;
        }
    }
    ClosePrinter(handle);
    return ok;
}

bool openDocument(const std::string& path, std::string& error)
{
    const std::wstring file = wide(path);
    // Above 32 is success; anything else is an error code of ShellExecute's own.
    const auto result =
        reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", file.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    if (result > 32)
        return true;
    switch (result) {
    case SE_ERR_FNF:
    case SE_ERR_PNF:
        error = "the file was not found: " + path;
        break;
    case SE_ERR_NOASSOC:
    case SE_ERR_ASSOCINCOMPLETE:
        error = "no program is set to open " + path;
        break;
    case SE_ERR_ACCESSDENIED:
        error = "access was denied to " + path;
        break;
    default:
        error = errorText(GetLastError()) + " opening " + path;
    }
    return false;
}

} // namespace kovira::platform
