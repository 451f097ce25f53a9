/*
 * Converts between UTF-8 and UTF-16 with the two-pass Windows calls, which first ask for the
 * output length and then fill a buffer of that size. It also turns Win32 error codes into trimmed
 * UTF-8 text.
 */
#include "platform/windows/win32/wide.hpp"

#include <climits>

namespace vyk::platform::win32 {
namespace {

// ok is set before any early return, so empty input counts as a success and gives an empty string.
std::string narrow_with(std::wstring_view text, DWORD flags, bool& ok) {
  ok = true;
  if (text.empty()) return {};
  // The Windows calls take an int length, so longer text is refused rather than cut short.
  if (text.size() > INT_MAX) {
    ok = false;
    return {};
  }
  const int length = static_cast<int>(text.size());
  // With a null buffer this call only returns the byte count; L"é" needs 2.
  const int needed = ::WideCharToMultiByte(CP_UTF8, flags, text.data(), length, nullptr, 0, nullptr, nullptr);
  if (needed <= 0) {
    ok = false;
    return {};
  }
  std::string out(static_cast<std::size_t>(needed), '\0');
  ::WideCharToMultiByte(CP_UTF8, flags, text.data(), length, out.data(), needed, nullptr, nullptr);
  return out;
}

}  // namespace

std::wstring widen(std::string_view text) {
  // Failure and empty input both give an empty string, so a caller cannot tell them apart.
  if (text.empty() || text.size() > INT_MAX) return {};
  const int length = static_cast<int>(text.size());
  const int needed = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
  if (needed <= 0) return {};
  std::wstring out(static_cast<std::size_t>(needed), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), length, out.data(), needed);
  return out;
}

std::optional<std::string> narrow_strict(std::wstring_view text) {
  bool ok = false;
  // With WC_ERR_INVALID_CHARS, an unpaired surrogate makes the length call fail, so the result is
  // nothing instead of U+FFFD.
  std::string out = narrow_with(text, WC_ERR_INVALID_CHARS, ok);
  if (!ok) return std::nullopt;
  return out;
}

std::string narrow(std::wstring_view text) {
  bool ok = false;
  return narrow_with(text, 0, ok);
}

std::string error_text(DWORD code) {
  wchar_t* buffer = nullptr;
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
      MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text;
  if (length > 0 && buffer != nullptr) text = narrow(std::wstring_view(buffer, length));
  if (buffer != nullptr) ::LocalFree(buffer);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  if (text.empty()) text = "error " + std::to_string(code);
  return text;
}

std::string last_error_text() {
  return error_text(::GetLastError());
}

}  // namespace vyk::platform::win32
