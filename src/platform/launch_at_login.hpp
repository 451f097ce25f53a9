// Launch at login: the entry that starts the program with "--minimised" when
// the user signs in. Each operation reports success or an error with a text
// for display. Implementations are thread-safe.
#pragma once

#include <optional>
#include <string>

namespace vyk::platform {

// Whether the entry exists, or why that could not be told.
struct LaunchAtLoginState {
  std::optional<bool> enabled;
  std::string error;
};

class LaunchAtLogin {
 public:
  virtual ~LaunchAtLogin() = default;
  virtual LaunchAtLoginState is_enabled() = 0;
  // nullopt on success, else the error's display text.
  virtual std::optional<std::string> enable() = 0;
  virtual std::optional<std::string> disable() = 0;
};

}  // namespace vyk::platform
