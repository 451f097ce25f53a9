// The environment on Windows is read and set through the Win32 calls only:
// the C runtime keeps a copy of its own that SetEnvironmentVariableW does not
// update, so mixing the two could read a stale value.
#include "platform/environment.hpp"

#include "platform/windows/win32/wide.hpp"

namespace vyk::platform {
namespace {

// The variable's UTF-16 value; an empty value is kept apart from an unset one.
std::optional<std::wstring> read_variable(const std::wstring& name) {
  std::wstring value(256, L'\0');
  for (;;) {
    ::SetLastError(ERROR_SUCCESS);
    const DWORD length = ::GetEnvironmentVariableW(name.c_str(), value.data(), static_cast<DWORD>(value.size()));
    if (length == 0) {
      if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::wstring();
    }
    if (length < value.size()) {
      value.resize(length);
      return value;
    }
    value.resize(length);  // the size needed, terminator included
  }
}

}  // namespace

std::optional<std::string> environment_variable(const char* name) {
  auto value = read_variable(win32::widen(name));
  if (!value) return std::nullopt;
  return win32::narrow(*value);
}

}  // namespace vyk::platform
