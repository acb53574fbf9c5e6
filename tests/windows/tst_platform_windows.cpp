// The Windows platform layer against the real Win32 API (under Wine here): DPAPI, the spooler's
// printer list and raw jobs, ShellExecuteW, private files, starting an installer and the
// version resource. A printer name must never be more than a name ("a&calc" runs nothing).
//
// tst_platform_windows.exe <printer> <second printer> <marker.exe>
// Raw jobs go to the two printers; the Linux side checks the bytes that reach them. Prints one
// line per check and exits with the number of failures.
#include "host/platform/platform.h"
#include "host/platform/windows/win_support.h"

#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace kovira::platform;

namespace {

int failures = 0;

// Counts a failure and carries on, so one run reports every check. The detail is taken by
// reference: an error text filled in by the call inside the first argument is already there when
// the line is printed.
void check(bool ok, const std::string& what, const std::string& detail = {})
{
    std::printf("%s %s%s%s\n", ok ? "PASS" : "FAIL", what.c_str(), detail.empty() ? "" : ": ", detail.c_str());
    // Flushed per line, so the results so far survive if a later call crashes or hangs.
    std::fflush(stdout);
    failures += ok ? 0 : 1;
}

// The path from GetTempPathW ends with a backslash, so callers append a file name directly.
std::string tempFolder()
{
    wchar_t buffer[MAX_PATH + 1] = {};
    GetTempPathW(MAX_PATH, buffer);
    return win::utf8(buffer);
}

// True for folders as well as files; files() relies on that for the data folder.
bool exists(const std::string& path)
{
    return GetFileAttributesW(win::wide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Looks every 100 ms, so 20000 allows 200 sleeps. Started programs run on their own, which is why
// callers wait for their marker file instead of looking once.
bool waitFor(const std::string& path, int ms)
{
    for (int waited = 0; waited < ms; waited += 100) {
        if (exists(path))
            return true;
        Sleep(100);
    }
    // One last look for a file that appeared during the final sleep.
    return exists(path);
}

std::string readFile(const std::string& path)
{
    // Binary mode keeps line ends and other control bytes unchanged. A file that can't be opened
    // reads as an empty string.
    std::ifstream in(std::filesystem::path(win::wide(path)), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool copyTo(const std::string& from, const std::string& to)
{
    // FALSE lets the copy replace one left by an earlier run.
    return CopyFileW(win::wide(from).c_str(), win::wide(to).c_str(), FALSE) != 0;
}

void secrets()
{
    check(hasUserProtection(), "DPAPI is this system's protection");
    // 4 + 3 + 3 = 10 bytes, then a zero byte and "end": 14 in all. Code that treated the secret as
    // a C string would lose the last four.
    const std::string plain = std::string("pass\xE2\x9C\x93key", 10) + std::string(1, '\0') + "end";
    std::string sealed, opened, error;
    check(protectForUser(plain, sealed, error), "DPAPI protects", error);
    check(!sealed.empty() && sealed.find("pass") == std::string::npos, "the sealed value does not show the secret");
    check(unprotectForUser(sealed, opened, error) && opened == plain, "DPAPI round trip, byte for byte", error);
    std::string empty;
    check(protectForUser("", sealed, error) && unprotectForUser(sealed, empty, error) && empty.empty(),
          "an empty value round trip", error);
    protectForUser(plain, sealed, error);
    sealed.back() ^= 0x5a; // inside the blob's signature
    // Cleared before a call that must fail, so that a non-empty text can only come from that call.
    error.clear();
    check(!unprotectForUser(sealed, opened, error) && !error.empty(), "a damaged value does not open", error);
    error.clear();
    check(!unprotectForUser("not a protected value", opened, error) && !error.empty(),
          "a value that DPAPI did not seal does not open", error);
}

void files()
{
    const std::string data = userDataFolder();
    check(!data.empty() && exists(data), "the roaming AppData folder", data);
    const std::string path = tempFolder() + "kovira-private-test.key";
    // A file left by an earlier run would make the first creation below fail.
    DeleteFileW(win::wide(path).c_str());
    // Starts as true, so the check passes only if createPrivateFile itself reports that no file
    // was there.
    bool existed = true;
    std::string error;
    // The explicit length 3 keeps the zero byte in the middle; the plain literal would stop after
    // "k".
    check(createPrivateFile(path, std::string("k\0y", 3), existed, error) && !existed, "a private file is created",
          error);
    check(readFile(path) == std::string("k\0y", 3), "with exactly its bytes");
    error.clear();
    check(!createPrivateFile(path, "other", existed, error) && existed, "an existing file is not overwritten", error);
    check(readFile(path) == std::string("k\0y", 3), "and keeps its bytes");
    check(writableInPlace(path), "a file of this account is writable in place");
    SetFileAttributesW(win::wide(path).c_str(), FILE_ATTRIBUTE_READONLY);
    check(!writableInPlace(path), "a file marked read-only is not");
    // The read-only mark has to go before the end, because DeleteFileW refuses a read-only file.
    SetFileAttributesW(win::wide(path).c_str(), FILE_ATTRIBUTE_NORMAL);
    check(!writableInPlace(tempFolder() + "missing.db"), "a missing file is not");
    DeleteFileW(win::wide(path).c_str());
}

void printing(const std::string& printer, const std::string& second)
{
    std::vector<std::string> names;
    std::string error;
    check(listPrinters(names, error), "EnumPrinters answers", error);
    std::string all;
    bool first = false, other = false;
    for (const std::string& n : names) {
        // Brackets show where each name starts and ends when the list is printed as detail.
        all += "[" + n + "]";
        first = first || n == printer;
        other = other || n == second;
    }
    check(first && other, "both printers are listed", all);

    std::string every;
    // The counter is an int because an 8-bit one would wrap at 255 and never reach 256. The job
    // holds the bytes 0 to 255 once each, in order.
    for (int b = 0; b < 256; ++b)
        every.push_back(char(b));
    check(printRaw(printer, every, "Kovira POS receipt", error), "a raw job with every byte value", error);
    // Length 5 is given because the third byte is zero; without it only two bytes would be sent.
    check(printRaw(second, std::string("\x1b\x70\x00\x19\xfa", 5), "Kovira POS receipt", error), "the drawer pulse",
          error);
    check(printRaw(printer, "", "Kovira POS receipt", error), "an empty job is still a job", error);

    for (const char* name : {"a&calc", "No Such Printer", "\\\\localhost\\x"}) {
        error.clear();
        // rfind from position 0 can match only at the start, so this is a prefix test: the refusal
        // has to come from opening the printer, not from a later step of the job.
        check(!printRaw(name, "x", "Kovira POS receipt", error) && error.rfind("OpenPrinter", 0) == 0,
              std::string("an unknown printer is refused: ") + name, error);
    }
}

// The marker program writes its file next to its own path. Each launch therefore uses its own copy
// under a different name, and "<copy>.ran" shows which launch really ran.
void documentsAndInstallers(const std::string& marker)
{
    std::string error;
    check(!openDocument(tempFolder() + "no-such-receipt.html", error) && !error.empty(),
          "opening a missing file fails with a reason", error);

    // ShellExecuteW's success path: "opening" a program runs it.
    const std::string opened = tempFolder() + "kovira-opened.exe";
    // Removed first, or the marker of an earlier run would satisfy the wait below.
    DeleteFileW(win::wide(opened + ".ran").c_str());
    check(copyTo(marker, opened), "marker copied");
    error.clear();
    check(openDocument(opened, error), "ShellExecuteW opens a file", error);
    check(waitFor(opened + ".ran", 20000), "and the program it names ran");

    const std::string package = tempFolder() + "kovira-update-1.0.4-test.exe";
    DeleteFileW(win::wide(package + ".ran").c_str());
    check(copyTo(marker, package), "package copied");
    error.clear();
    check(launchInstaller(package, error), "a setup program starts", error);
    check(waitFor(package + ".ran", 20000), "and runs on its own");
    error.clear();
    check(!launchInstaller(tempFolder() + "missing-setup.exe", error) && !error.empty(),
          "a missing package fails with a reason", error);

    check(installerStartsProgram(), "the setup program starts the new version (the program only ends)");
    // The upper-case extension shows that .MSI is recognised in any case, and the space in the
    // folder name shows why the path needs quotes.
    check(win::installerCommandLine(L"C:\\Users\\A B\\kovira-update-1.0.4.MSI") ==
              L"msiexec.exe /i \"C:\\Users\\A B\\kovira-update-1.0.4.MSI\" /passive",
          "an MSI goes through msiexec");
    check(win::installerCommandLine(L"C:\\u\\setup.exe") == L"\"C:\\u\\setup.exe\"", "a setup program runs itself");
}

// Reads one text from a file's version resource, and gives an empty string when the file has no
// such resource or the key is missing from the one string block looked up here.
std::string versionString(const std::wstring& file, const wchar_t* key)
{
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(file.c_str(), &ignored);
    std::vector<char> data(size);
    if (!size || !GetFileVersionInfoW(file.c_str(), 0, size, data.data()))
        return {};
    wchar_t* value = nullptr;
    UINT length = 0;
    const std::wstring path = std::wstring(L"\\StringFileInfo\\040904B0\\") + key;
    if (!VerQueryValueW(data.data(), path.c_str(), reinterpret_cast<void**>(&value), &length) || !value)
        return {};
    // The value points into the local buffer, so it is converted to a string of its own before the
    // buffer goes away.
    return win::utf8(value);
}

void versionResource()
{
    // The test reads its own executable, so the version resource and icon must be linked into this
    // program.
    wchar_t self[MAX_PATH + 1] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(self, &ignored);
    std::vector<char> data(size);
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    // Each step runs only if the one before it worked, and fixed may be followed only when read is
    // true; the check below tests read first for that reason.
    const bool read = size && GetFileVersionInfoW(self, 0, size, data.data()) &&
                      VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) && fixed;
    // Each value packs two 16-bit numbers, high half first: 0x00010000 is 1.0 and 0x00030000 is
    // 3.0, together 1.0.3.0.
    check(read && fixed->dwFileVersionMS == 0x00010000 && fixed->dwFileVersionLS == 0x00030000 &&
              fixed->dwProductVersionMS == 0x00010000 && fixed->dwProductVersionLS == 0x00030000,
          "file and product version 1.0.3.0");
    check(versionString(self, L"ProductName") == "Kovira POS", "product name", versionString(self, L"ProductName"));
    check(versionString(self, L"FileVersion") == "1.0.3.0", "file version text", versionString(self, L"FileVersion"));
    check(LoadImageW(GetModuleHandleW(nullptr), L"IDI_APP_ICON", IMAGE_ICON, 32, 32, 0) != nullptr,
          "the application icon");
}

} // namespace

int main(int argc, char** argv)
{
    // The program name counts as the first argument, so three real ones make 4.
    if (argc < 4) {
        std::printf("usage: tst_platform_windows <printer> <second printer> <marker.exe>\n");
        return 2;
    }
    secrets();
    files();
    printing(argv[1], argv[2]);
    documentsAndInstallers(argv[3]);
    versionResource();
    std::printf("%d failure(s)\n", failures);
    return failures;
}
