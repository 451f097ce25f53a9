#include "platform/library.hpp"

#include <dlfcn.h>

namespace vyk::platform {

std::variant<SharedLibrary, std::string> SharedLibrary::open(const std::string& file_name) {
  void* handle = ::dlopen(file_name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* description = ::dlerror();
    return std::string(description != nullptr ? description : "cannot load " + file_name);
  }
  return SharedLibrary(handle);
}

void SharedLibrary::close() {
  if (handle_ != nullptr) ::dlclose(handle_);
  handle_ = nullptr;
}

void* SharedLibrary::raw_symbol(const char* name, std::string* error) const {
  if (handle_ == nullptr) {
    if (error != nullptr) *error = "library not loaded";
    return nullptr;
  }
  ::dlerror();
  void* address = ::dlsym(handle_, name);
  if (address == nullptr && error != nullptr) {
    const char* description = ::dlerror();
    *error = description != nullptr ? description : std::string("undefined symbol: ") + name;
  }
  return address;
}

}  // namespace vyk::platform
