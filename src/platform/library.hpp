// A shared library loaded at run time and unloaded when the last owner lets
// go of it. A library that is not installed is a normal outcome: `open`
// answers the loader's description instead of a library.
//
// Opening and looking up symbols are thread-safe (the loader serialises
// them); one `SharedLibrary` object is not to be moved while another thread
// uses it.
#pragma once

#include <string>

#include "util/result.hpp"

namespace vyk::platform {

class SharedLibrary {
 public:
  // Loads the library by file name in the system's normal search order.
  // Answers the library, or the loader's description of the failure.
  static Result<SharedLibrary> open(const std::string& file_name);

  SharedLibrary(SharedLibrary&& other) noexcept;
  SharedLibrary& operator=(SharedLibrary&& other) noexcept;
  SharedLibrary(const SharedLibrary&) = delete;
  SharedLibrary& operator=(const SharedLibrary&) = delete;
  ~SharedLibrary();

  // The entry point `name` as a pointer to a function of type `Function`
  // (for example `int(int*)`), or the loader's description when the library
  // has none.
  template <typename Function>
  Result<Function*> symbol(const char* name) const {
    auto address = raw_symbol(name);
    if (!address) return address.error();
    return reinterpret_cast<Function*>(*address);
  }

  Result<void*> raw_symbol(const char* name) const;

 private:
  explicit SharedLibrary(void* handle) : handle_(handle) {}
  void close();

  void* handle_ = nullptr;
};

}  // namespace vyk::platform
