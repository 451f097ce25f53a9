// What loading a library means on every system; opening, closing and looking
// up symbols are the operating system's (platform/<os>/library.cpp).
#include "platform/library.hpp"

#include <utility>

namespace vyk::platform {

SharedLibrary::SharedLibrary(SharedLibrary&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}

SharedLibrary& SharedLibrary::operator=(SharedLibrary&& other) noexcept {
  if (this != &other) {
    close();
    handle_ = std::exchange(other.handle_, nullptr);
  }
  return *this;
}

SharedLibrary::~SharedLibrary() {
  close();
}

}  // namespace vyk::platform
