/*
 * Loads shared libraries and looks up symbols with dlopen, dlsym and dlclose. Errors carry
 * dlerror's text when it has one.
 */
#include "platform/library.hpp"

#include <dlfcn.h>

namespace vyk::platform {

Result<SharedLibrary> SharedLibrary::open(const std::string& file_name) {
  // RTLD_NOW resolves every symbol at load, so missing ones fail here and not at a later call.
  // RTLD_LOCAL keeps the library's symbols out of later loads.
  void* handle = ::dlopen(file_name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* description = ::dlerror();
    return Error(description != nullptr ? description : "cannot load " + file_name);
  }
  return SharedLibrary(handle);
}

void SharedLibrary::close() {
  // Resetting the handle makes repeated close calls harmless.
  if (handle_ != nullptr) ::dlclose(handle_);
  handle_ = nullptr;
}

Result<void*> SharedLibrary::raw_symbol(const char* name) const {
  if (handle_ == nullptr) return Error("library not loaded");
  ::dlerror();
  void* address = ::dlsym(handle_, name);
  if (address == nullptr) {
    const char* description = ::dlerror();
    return Error(description != nullptr ? description : std::string("undefined symbol: ") + name);
  }
  return address;
}

}  // namespace vyk::platform
