// The UTF-8 / UTF-16 edge of the Win32 layer: every text the program keeps is
// UTF-8, and only the calls into Windows see UTF-16. Also the system's error
// texts. Thread-safe.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

namespace vyk::platform::win32 {

// UTF-8 to UTF-16; invalid sequences become U+FFFD.
std::wstring widen(std::string_view text);

// UTF-16 to UTF-8; nothing when the text is not valid UTF-16.
std::optional<std::string> narrow_strict(std::wstring_view text);
// UTF-16 to UTF-8; unpaired surrogates become U+FFFD.
std::string narrow(std::wstring_view text);

// The system's text for a Win32 error code ("Access is denied."), without
// the trailing line break; "error {code}" when the system has none.
std::string error_text(DWORD code);
// The text of GetLastError().
std::string last_error_text();

// A handle closed on destruction (INVALID_HANDLE_VALUE and null both count
// as none).
class UniqueHandle {
 public:
  UniqueHandle() = default;
  explicit UniqueHandle(HANDLE handle) : handle_(handle) {}
  ~UniqueHandle() { reset(); }
  UniqueHandle(UniqueHandle&& other) noexcept : handle_(other.release()) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;

  HANDLE get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
  HANDLE release() {
    HANDLE handle = handle_;
    handle_ = nullptr;
    return handle;
  }
  void reset(HANDLE handle = nullptr) {
    if (*this) ::CloseHandle(handle_);
    handle_ = handle;
  }

 private:
  HANDLE handle_ = nullptr;
};

}  // namespace vyk::platform::win32
