// Small file helpers the Win32 platform layer shares. Thread-safe.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace vyk::platform::win32 {

// Six random ASCII letters and digits, for the name of a temporary file.
std::wstring random_suffix();

// Writes all of `bytes` to the open file. ERROR_SUCCESS or the error of the
// write that failed (also left as the thread's last error).
DWORD write_all(HANDLE file, std::string_view bytes);

}  // namespace vyk::platform::win32
