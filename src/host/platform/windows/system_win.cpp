// Secrets with DPAPI (per user), the roaming AppData folder, private files and starting an
// update package, with the Win32 API.
#include "host/platform/platform.h"
#include "host/platform/windows/win_support.h"

#include <shlobj.h>
#include <wincrypt.h>

namespace kovira::platform {

using win::errorText;
using win::utf8;
using win::wide;

namespace {

// Extra entropy tying the sealed values to this program: another program of the same user
// calling CryptUnprotectData on them needs it too.
const char kEntropy[] = "ke.kovira.pos secret settings";

// Borrows the bytes without copying, so they must outlive the blob. The const_cast only satisfies
// the field's type: DPAPI reads its input and does not write to it.
DATA_BLOB blobOf(std::string_view bytes)
{
    return {DWORD(bytes.size()), reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data()))};
}

} // namespace

bool hasUserProtection()
{
    return true;
}

// Sealed bytes open again only through unprotectForUser() with the same entropy. They are binary
// and may hold zero bytes, so they are copied by length.
bool protectForUser(std::string_view plain, std::string& sealed, std::string& error)
{
    DATA_BLOB in = blobOf(plain);
    // The view ends before the terminating zero. unprotectForUser() must build the same blob, and
    // a changed text would leave every value sealed earlier unreadable.
    DATA_BLOB entropy = blobOf(kEntropy);
    DATA_BLOB out{};
    // With UI forbidden, the call fails where it would otherwise show a prompt, so it cannot hang
    // waiting for an answer.
    if (!CryptProtectData(&in, L"Kovira POS", &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) {
        error = "CryptProtectData: " + errorText(GetLastError());
        return false;
    }
    sealed.assign(reinterpret_cast<const char*>(out.pbData), out.cbData);
    // DPAPI allocates the output itself, and the caller has to release it with LocalFree.
    LocalFree(out.pbData);
    return true;
}

bool unprotectForUser(std::string_view sealed, std::string& plain, std::string& error)
{
    DATA_BLOB in = blobOf(sealed);
    DATA_BLOB entropy = blobOf(kEntropy);
    DATA_BLOB out{};
    if (!CryptUnprotectData(&in, nullptr, &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) {
        error = "CryptUnprotectData: " + errorText(GetLastError());
        return false;
    }
    plain.assign(reinterpret_cast<const char*>(out.pbData), out.cbData);
    // This buffer holds the secret in clear, so it is wiped before its memory goes back to the
    // heap; the copy in `plain` is then the caller's to look after.
    SecureZeroMemory(out.pbData, out.cbData);
    LocalFree(out.pbData);
    return true;
}

std::string userDataFolder()
{
    wchar_t* path = nullptr;
    std::string out;
    // KF_FLAG_CREATE makes the folder if it is missing. On failure `out` stays empty, which is the
    // answer for "not found".
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_RoamingAppData, KF_FLAG_CREATE, nullptr, &path)) && path)
        out = utf8(path);
    // The path has to be freed whether or not the call succeeded; a null pointer is accepted.
    CoTaskMemFree(path);
    return out;
}

bool createPrivateFile(const std::string& path, std::string_view bytes, bool& exists, std::string& error)
{
    exists = false;
    // Written whole under a temporary name, then moved into place without replacing: a reader
    // sees the finished file or none. The file inherits the per-user AppData folder's
    // permissions: this account only.
    const std::wstring target = wide(path);
    // Process and thread id keep writers running at the same time on separate temporary files. A
    // leftover with the same name is simply overwritten by CREATE_ALWAYS.
    const std::wstring temp =
        target + L".tmp-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(GetCurrentThreadId());
    HANDLE file = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error = errorText(GetLastError());
        return false;
    }
    DWORD written = 0;
    bool ok = WriteFile(file, bytes.data(), DWORD(bytes.size()), &written, nullptr) && written == bytes.size() &&
              FlushFileBuffers(file);
    if (!ok)
        error = errorText(GetLastError());
    // The handle was opened without sharing, so the move below would fail while it is still open.
    CloseHandle(file);
    // Without MOVEFILE_REPLACE_EXISTING the move fails if the target is there, so of two writers
    // only the first publishes its file.
    if (ok && !MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH)) {
        const DWORD code = GetLastError();
        ok = false;
        // Lets the caller tell a file that was already there from a real fault; both answer false.
        exists = code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS;
        error = errorText(code);
    }
    // After a successful move the temporary name is gone; only a failure leaves something to
    // delete.
    if (!ok)
        DeleteFileW(temp.c_str());
    return ok;
}

bool replaceFile(const std::string& from, const std::string& to, std::string& error)
{
    // Copying is not allowed as a fallback, so both paths must be on the same volume; a move to
    // another one fails.
    if (!MoveFileExW(wide(from).c_str(), wide(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        error = errorText(GetLastError());
        return false;
    }
    return true;
}

// FlushFileBuffers needs a handle with write access, though nothing is written here. Sharing read
// and write lets the file be open elsewhere meanwhile, and OPEN_EXISTING makes a missing file an
// error instead of creating it.
bool syncFile(const std::string& path, std::string& error)
{
    HANDLE file = CreateFileW(wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE || !FlushFileBuffers(file)) {
        error = errorText(GetLastError());
        if (file != INVALID_HANDLE_VALUE)
            CloseHandle(file);
        return false;
    }
    CloseHandle(file);
    return true;
}

// CopyFile would stop at SQLite's lock bytes while another connection holds them: the caller
// copies block by block and leaves that page out.
bool copyFileInKernel(const std::string&, const std::string&, long long, bool& unsupported, std::string&)
{
    // False together with `unsupported` means "use the other way", not a fault, so `error` stays
    // untouched.
    unsupported = true;
    return false;
}

// Looks at the attributes first, then creates, fills and flushes a small file, since only a real
// write shows whether there is room and permission.
WriteProbe probeFolder(const std::string& dir, std::string& error)
{
    const std::wstring folder = wide(dir);
    const DWORD attributes = GetFileAttributesW(folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD code = GetLastError();
        error = errorText(code);
        if (code == ERROR_PATH_NOT_FOUND || code == ERROR_FILE_NOT_FOUND) {
            // Windows says "path not found" when a part of the path is a file: the nearest part
            // that exists tells which.
            std::wstring up = folder;
            // Each round cuts off the last part. For C:\data\till.db\backup, where till.db is a
            // file, the first cut finds till.db and answers NotAFolder; for C:\data\missing\backup
            // the second finds the folder C:\data and answers Other.
            for (auto cut = up.find_last_of(L"\\/"); cut != std::wstring::npos && cut > 0;
                 cut = up.find_last_of(L"\\/")) {
                up.resize(cut);
                const DWORD above = GetFileAttributesW(up.c_str());
                if (above != INVALID_FILE_ATTRIBUTES)
                    return (above & FILE_ATTRIBUTE_DIRECTORY) ? WriteProbe::Other : WriteProbe::NotAFolder;
            }
        }
        return code == ERROR_ACCESS_DENIED ? WriteProbe::NoPermission
               : code == ERROR_DIRECTORY   ? WriteProbe::NotAFolder
                                           : WriteProbe::Other;
    }
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return WriteProbe::NotAFolder;
    const std::wstring probe = folder + L"\\.kovira-probe-" + std::to_wstring(GetCurrentProcessId());
    // The system deletes the file when its handle closes, so no path below has to remove it.
    HANDLE file = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        error = errorText(code);
        switch (code) {
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return WriteProbe::DiskFull;
        case ERROR_WRITE_PROTECT:
            return WriteProbe::ReadOnly;
        case ERROR_ACCESS_DENIED:
            return WriteProbe::NoPermission;
        default:
            return WriteProbe::Other;
        }
    }
    char block[4096] = {};
    DWORD written = 0;
    const bool ok =
        WriteFile(file, block, sizeof block, &written, nullptr) && written == sizeof block && FlushFileBuffers(file);
    // Taken before CloseHandle, which may overwrite the last error; it matters only when `ok` is
    // false.
    const DWORD code = GetLastError();
    CloseHandle(file);
    if (!ok) {
        error = errorText(code);
        return code == ERROR_DISK_FULL || code == ERROR_HANDLE_DISK_FULL ? WriteProbe::DiskFull : WriteProbe::Other;
    }
    return WriteProbe::Ok;
}

// Reads the file's attributes and the volume's flags without opening the file. A missing file
// answers false.
bool writableInPlace(const std::string& path)
{
    const std::wstring file = wide(path);
    const DWORD attributes = GetFileAttributesW(file.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_READONLY))
        return false;
    wchar_t volume[MAX_PATH + 1] = {};
    DWORD flags = 0;
    // The volume root is looked up from the path because a volume can also be mounted in a folder.
    // If either query fails, the volume counts as writable.
    if (GetVolumePathNameW(file.c_str(), volume, MAX_PATH) &&
        GetVolumeInformationW(volume, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0) &&
        (flags & FILE_READ_ONLY_VOLUME))
        return false;
    return true;
}

bool launchInstaller(const std::string& path, std::string& error)
{
    // Not const, because CreateProcessW may modify the command line in place. With no application
    // name given, Windows takes the program from its first part, so a path with spaces depends on
    // its quotes.
    std::wstring command = win::installerCommandLine(wide(path));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // The command line is the package's own path in quotes (a Windows path cannot hold a quote),
    // after msiexec's fixed options for an MSI package.
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr, nullptr, &startup,
                        &process)) {
        error = "CreateProcess: " + errorText(GetLastError());
        return false;
    }
    // Closing the handles does not end the installer; it only gives up this process's hold on it.
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}

bool installerStartsProgram()
{
    return true;
}

} // namespace kovira::platform
