// Launch at login: the entry that starts the program with "--minimised" when
// the user signs in. Each operation reports success or an error with a text
// for display. Implementations are thread-safe.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"

namespace vyk::platform {

class LaunchAtLogin {
 public:
  virtual ~LaunchAtLogin() = default;
  // Whether the entry exists, or why that could not be told.
  virtual Result<bool> is_enabled() = 0;
  // Success, or the error's display text.
  virtual Result<void> enable() = 0;
  virtual Result<void> disable() = 0;
};

// The entry for this process: the running executable with `arguments`,
// named after `app_id`. When the system offers no place for the entry, every
// operation fails with a text saying so.
std::unique_ptr<LaunchAtLogin> make_launch_at_login(std::string_view app_id, std::vector<std::string> arguments);

}  // namespace vyk::platform
