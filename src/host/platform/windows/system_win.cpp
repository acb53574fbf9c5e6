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

DATA_BLOB blobOf(std::string_view bytes)
{
    return {DWORD(bytes.size()), reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data()))};
}

} // namespace

bool hasUserProtection()
{
    return true;
}

bool protectForUser(std::string_view plain, std::string& sealed, std::string& error)
{
    DATA_BLOB in = blobOf(plain);
    DATA_BLOB entropy = blobOf(kEntropy);
    DATA_BLOB out{};
    if (!CryptProtectData(&in, L"Kovira POS", &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) {
        error = "CryptProtectData: " + errorText(GetLastError());
        return false;
    }
    sealed.assign(reinterpret_cast<const char*>(out.pbData), out.cbData);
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
    SecureZeroMemory(out.pbData, out.cbData);
    LocalFree(out.pbData);
    return true;
}

std::string userDataFolder()
{
    wchar_t* path = nullptr;
    std::string out;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_RoamingAppData, KF_FLAG_CREATE, nullptr, &path)) && path)
        out = utf8(path);
    CoTaskMemFree(path);
    return out;
}

bool createPrivateFile(const std::string& path, std::string_view bytes, bool& exists, std::string& error)
{
    exists = false;
    // The file inherits the per-user AppData folder's permissions: this account only.
    HANDLE file =
        CreateFileW(wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        exists = code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS;
        error = errorText(code);
        return false;
    }
    DWORD written = 0;
    const bool ok = WriteFile(file, bytes.data(), DWORD(bytes.size()), &written, nullptr) && written == bytes.size() &&
                    FlushFileBuffers(file);
    if (!ok)
        error = errorText(GetLastError());
    CloseHandle(file);
    if (!ok)
        DeleteFileW(wide(path).c_str());
    return ok;
}

bool writableInPlace(const std::string& path)
{
    const std::wstring file = wide(path);
    const DWORD attributes = GetFileAttributesW(file.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_READONLY))
        return false;
    wchar_t volume[MAX_PATH + 1] = {};
    DWORD flags = 0;
    if (GetVolumePathNameW(file.c_str(), volume, MAX_PATH) &&
        GetVolumeInformationW(volume, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0) &&
        (flags & FILE_READ_ONLY_VOLUME))
        return false;
    return true;
}

bool launchInstaller(const std::string& path, std::string& error)
{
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
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}

bool installerStartsProgram()
{
    return true;
}

} // namespace kovira::platform
