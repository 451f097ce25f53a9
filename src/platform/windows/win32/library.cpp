// Vendor libraries on Windows are loaded by file name from System32 only
// (where their drivers install them), never from the program's folder or
// the current folder, so a planted file of the same name is not loaded.
#include "platform/library.hpp"

#include "platform/windows/win32/wide.hpp"

namespace vyk::platform {

Result<SharedLibrary> SharedLibrary::open(const std::string& file_name) {
  HMODULE module = ::LoadLibraryExW(win32::widen(file_name).c_str(), nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (module == nullptr) return Error(file_name + ": " + win32::last_error_text());
  return SharedLibrary(reinterpret_cast<void*>(module));
}

void SharedLibrary::close() {
  if (handle_ != nullptr) ::FreeLibrary(reinterpret_cast<HMODULE>(handle_));
  handle_ = nullptr;
}

Result<void*> SharedLibrary::raw_symbol(const char* name) const {
  if (handle_ == nullptr) return Error("library not loaded");
  FARPROC address = ::GetProcAddress(reinterpret_cast<HMODULE>(handle_), name);
  if (address == nullptr) return Error(std::string(name) + ": " + win32::last_error_text());
  return reinterpret_cast<void*>(address);
}

}  // namespace vyk::platform
