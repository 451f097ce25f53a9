// Launch at login on Windows: a value under the user's Run key whose data
// is the command that starts the program. The key is a parameter so tests
// work under a key of their own. Thread-safe.
#pragma once

#include <memory>
#include <string>

#include "platform/launch_at_login.hpp"

namespace vyk::platform::win32 {

inline constexpr wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// The entry `value_name` under HKEY_CURRENT_USER\`key`, holding `command`.
std::unique_ptr<LaunchAtLogin> make_run_key_entry(std::wstring key, std::string value_name, std::string command);

}  // namespace vyk::platform::win32
