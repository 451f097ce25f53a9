// The application user model id that groups the process's windows and
// taskbar entries. Thread-safe; set it before any window exists.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace vyk::platform::win32 {

// Sets the process's explicit id. Success, else the system's error text.
Result<void> set_app_user_model_id(std::string_view app_id);

// The process's explicit id, or nothing when none is set or the system
// cannot tell.
std::optional<std::string> app_user_model_id();

}  // namespace vyk::platform::win32
