// Small file helpers the Win32 platform layer shares. Thread-safe.
#pragma once

#include <windows.h>

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace vyk::platform::win32 {

// Six random ASCII letters and digits, for the name of a temporary file.
std::wstring random_suffix();

// Writes all of `bytes` to the open file. ERROR_SUCCESS or the error of the
// write that failed (also left as the thread's last error).
DWORD write_all(HANDLE file, std::string_view bytes);

// How often a move over a file that another program holds open is tried,
// and the first pause between two tries (each next pause doubles): about
// a third of a second in all.
inline constexpr int kReplaceAttempts = 6;
inline constexpr DWORD kFirstReplacePauseMs = 10;

// Moves `from` over `to` with write-through. A virus scanner, an indexer or
// a backup tool may hold `to` open for a moment without delete sharing;
// while the move fails with a sharing violation or access denied, it is
// tried again after `pause(ms)` (a sleep unless a test passes its own), at
// most kReplaceAttempts times in all. ERROR_SUCCESS or the last error.
DWORD replace_file(
    const std::filesystem::path& from, const std::filesystem::path& to,
    const std::function<void(DWORD)>& pause = [](DWORD ms) { ::Sleep(ms); });

}  // namespace vyk::platform::win32
