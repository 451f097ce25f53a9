// Opens an address with the system's default handler for its scheme (the
// browser for http and https), never through a shell. Implementations are
// thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vyk::platform {

class UrlOpener {
 public:
  virtual ~UrlOpener() = default;
  // nullopt once the handler was started, else the reason it was not.
  virtual std::optional<std::string> open(std::string_view url) = 0;
};

}  // namespace vyk::platform
