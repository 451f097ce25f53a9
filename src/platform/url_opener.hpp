// Opens an address with the system's default handler for its scheme (the
// browser for http and https), never through a shell. Implementations are
// thread-safe.
#pragma once

#include <string_view>

#include "util/result.hpp"

namespace vyk::platform {

class UrlOpener {
 public:
  virtual ~UrlOpener() = default;
  // Success once the handler was started, else the reason it was not.
  virtual Result<void> open(std::string_view url) = 0;
};

}  // namespace vyk::platform
