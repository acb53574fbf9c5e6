/*
 * Converts between the interface's UTF-8 and the UTF-16 of Win32, words system error codes, and
 * builds the command line that launchInstaller() starts.
 */
#include "host/platform/windows/win_support.h"

namespace kovira::platform::win {

std::wstring wide(std::string_view utf8)
{
    if (utf8.empty())
        return {};
    // The first call only measures. The length is passed explicitly, so `n` counts no terminating
    // zero and the string fits exactly.
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
    std::wstring out(size_t(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), out.data(), n);
    return out;
}

std::string utf8(std::wstring_view text)
{
    if (text.empty())
        return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(size_t(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

std::string errorText(DWORD code)
{
    wchar_t* buffer = nullptr;
    const DWORD n =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text = n && buffer ? std::wstring(buffer, n) : std::wstring();
    if (buffer)
        LocalFree(buffer);
    // System messages end in a line break, which would split the text from its code: 5 becomes
    // "Access is denied. (5)" on an English system.
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' '))
        text.pop_back();
    std::string out = utf8(text);
    if (out.empty())
        out = "error";
    return out + " (" + std::to_string(code) + ")";
}

std::wstring installerCommandLine(const std::wstring& path)
{
    // The length check keeps the pointer inside the string; the comparison ignores case, so .MSI
    // counts too.
    const bool msi = path.size() > 4 && _wcsicmp(path.c_str() + path.size() - 4, L".msi") == 0;
    if (msi)
        return L"msiexec.exe /i \"" + path + L"\" /passive";
    return L"\"" + path + L"\"";
}

} // namespace kovira::platform::win
