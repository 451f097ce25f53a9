#include "platform/windows/win32/file_io.hpp"

#include <algorithm>
#include <cstddef>
#include <random>

namespace vyk::platform::win32 {

std::wstring random_suffix() {
  static constexpr wchar_t kLetters[] = L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937 engine{std::random_device{}()};
  std::uniform_int_distribution<std::size_t> pick(0, (sizeof kLetters / sizeof kLetters[0]) - 2);
  std::wstring suffix(6, L'X');
  for (wchar_t& c : suffix) c = kLetters[pick(engine)];
  return suffix;
}

DWORD write_all(HANDLE file, std::string_view bytes) {
  while (!bytes.empty()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    DWORD written = 0;
    if (!::WriteFile(file, bytes.data(), chunk, &written, nullptr)) return ::GetLastError();
    bytes.remove_prefix(written);
  }
  return ERROR_SUCCESS;
}

}  // namespace vyk::platform::win32
