/*
 * Sets and reads the process's explicit application user model id through the shell API,
 * converting between UTF-8 and wide strings.
 */
#include "platform/windows/win32/app_user_model_id.hpp"

#include <windows.h>
// windows.h first
#include <shobjidl.h>

#include "platform/windows/win32/wide.hpp"

namespace vyk::platform::win32 {

Result<void> set_app_user_model_id(std::string_view app_id) {
  const HRESULT result = ::SetCurrentProcessExplicitAppUserModelID(widen(app_id).c_str());
  // The failed HRESULT is passed to error_text as a DWORD to get its message text.
  if (FAILED(result)) return Error(error_text(static_cast<DWORD>(result)));
  return {};
}

std::optional<std::string> app_user_model_id() {
  wchar_t* id = nullptr;
  const HRESULT result = ::GetCurrentProcessExplicitAppUserModelID(&id);
  std::optional<std::string> text;
  // The shell allocates the returned string, so it is freed with CoTaskMemFree whether or not the
  // call succeeded.
  if (SUCCEEDED(result) && id != nullptr) text = narrow(id);
  ::CoTaskMemFree(id);
  return text;
}

}  // namespace vyk::platform::win32
