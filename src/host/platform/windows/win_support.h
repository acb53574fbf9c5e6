#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace kovira::platform::win {

std::wstring wide(std::string_view utf8);
std::string utf8(std::wstring_view text);
// The system's description of an error code ("The printer name is invalid."), without the
// trailing line break, and the code itself.
std::string errorText(DWORD code);
// How an update package is started: an MSI through msiexec, anything else as a program.
std::wstring installerCommandLine(const std::wstring& path);

} // namespace kovira::platform::win
