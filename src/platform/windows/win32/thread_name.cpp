// Thread names on Windows: SetThreadDescription, looked up at run time
// because systems before Windows 10 1607 lack it (the name is then only
// skipped). Windows keeps whole names, so none is cut here.
#include "platform/thread_name.hpp"

#include "platform/windows/win32/wide.hpp"

namespace vyk::platform {

void name_current_thread(std::string_view name) {
  using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  static const auto set_description = [] {
    HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
    return kernel == nullptr ? nullptr
                             : reinterpret_cast<SetDescription>(
                                   reinterpret_cast<void*>(::GetProcAddress(kernel, "SetThreadDescription")));
  }();
  if (set_description == nullptr) return;
  const std::wstring wide = win32::widen(name);
  set_description(::GetCurrentThread(), wide.c_str());
}

}  // namespace vyk::platform
