#pragma once

// What differs by operating system, behind plain C++ (no Qt): `posix/` and `windows/` each
// implement all of it, and CMake builds one of them. The Windows side can so be compiled and
// tested on its own with MinGW-w64 and Wine. Texts are UTF-8; a failure answers false with the
// system's description of the fault in `error`.

#include <string>
#include <string_view>
#include <vector>

namespace kovira::platform {

// --- Printing through the system's spooler ---

// The printers the spooler offers, in its order.
bool listPrinters(std::vector<std::string>& names, std::string& error);
// `bytes` to the printer as one raw job, unchanged (ESC/POS receipts, the drawer pulse).
bool printRaw(const std::string& printer, std::string_view bytes, const std::string& jobName, std::string& error);
// Opens the file with the desktop's program for its type (an HTML receipt); does not wait.
bool openDocument(const std::string& path, std::string& error);

// --- Secrets at rest ---

// Whether the system protects data for the signed-in account (Windows: DPAPI). Without it the
// program keeps its own key in a private file.
bool hasUserProtection();
bool protectForUser(std::string_view plain, std::string& sealed, std::string& error);
bool unprotectForUser(std::string_view sealed, std::string& plain, std::string& error);

// --- Files and processes ---

// The per-user folder for application data (Windows: the roaming AppData folder); empty when
// it cannot be found.
std::string userDataFolder();
// Creates `path` (it must not exist) readable by this user only, holding `bytes`: written under
// a temporary name and published whole, so no reader sees it part-written. When it exists
// already, answers false with `exists` set and leaves it alone.
bool createPrivateFile(const std::string& path, std::string_view bytes, bool& exists, std::string& error);
// Moves `from` over `to` in one step (an existing `to` is replaced, never first removed) and
// makes the new name durable.
bool replaceFile(const std::string& from, const std::string& to, std::string& error);
// Flushes the file's bytes to the disk.
bool syncFile(const std::string& path, std::string& error);
// Copies the first `length` bytes of `from` into the new or emptied file `to` inside the kernel
// (no pass through this process), where the system offers it; `unsupported` is set, and nothing
// written, where it does not (the caller then copies block by block).
bool copyFileInKernel(
    const std::string& from, const std::string& to, long long length, bool& unsupported, std::string& error);
// Whether a file can be written in `dir` now, and if not, why.
enum class WriteProbe
{
    Ok,
    DiskFull,
    ReadOnly,
    NoPermission,
    NotAFolder,
    Other
};
WriteProbe probeFolder(const std::string& dir, std::string& error);
// Whether this account may write the existing file where it is: not marked read-only, and on
// storage mounted for writing.
bool writableInPlace(const std::string& path);
// Starts a verified update package on its own; nothing waits for it.
bool launchInstaller(const std::string& path, std::string& error);
// Whether the package starts the new version itself once installed (Windows: the setup program
// must replace this executable, so the running program only ends), or the program restarts.
bool installerStartsProgram();

} // namespace kovira::platform
