/*
 * File helpers shared by the Win32 layer: random suffixes for temporary file names, a write loop
 * that sends large buffers in pieces, and a move over an existing file that is tried again while
 * another program holds the target open.
 */
#include "platform/windows/win32/file_io.hpp"

#include <algorithm>
#include <cstddef>
#include <random>

namespace vyk::platform::win32 {

std::wstring random_suffix() {
  static constexpr wchar_t kLetters[] = L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  // Each thread seeds and keeps its own engine, so threads never share generator state.
  thread_local std::mt19937 engine{std::random_device{}()};
  // The upper bound leaves out the array's terminating NUL: 62 characters, indices 0 to 61.
  std::uniform_int_distribution<std::size_t> pick(0, (sizeof kLetters / sizeof kLetters[0]) - 2);
  std::wstring suffix(6, L'X');
  for (wchar_t& c : suffix) c = kLetters[pick(engine)];
  return suffix;
}

DWORD write_all(HANDLE file, std::string_view bytes) {
  while (!bytes.empty()) {
    // Each write is capped at 2^30 bytes so the size fits a DWORD. Partial writes are resumed from
    // where they stopped.
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    DWORD written = 0;
    if (!::WriteFile(file, bytes.data(), chunk, &written, nullptr)) return ::GetLastError();
    bytes.remove_prefix(written);
  }
  return ERROR_SUCCESS;
}

DWORD replace_file(const std::filesystem::path& from, const std::filesystem::path& to,
                   const std::function<void(DWORD)>& pause) {
  DWORD wait_ms = kFirstReplacePauseMs;
  for (int attempt = 1;; ++attempt) {
    if (::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      return ERROR_SUCCESS;
    }
    const DWORD error = ::GetLastError();
    const bool held_elsewhere = error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED;
    if (!held_elsewhere || attempt == kReplaceAttempts) return error;
    pause(wait_ms);
    // With six tries the pauses are 10, 20, 40, 80 and 160 ms, 310 ms in all.
    wait_ms *= 2;
  }
}

}  // namespace vyk::platform::win32
