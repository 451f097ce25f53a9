// The identity the system groups the process's windows under (on Windows the
// explicit application user model id; on Linux the desktop shell names the
// program itself). Set once at start, before any window exists.
#pragma once

#include <string_view>

#include "util/result.hpp"

namespace vyk::platform {

// Sets the process's identity to `app_id`. Success, else the system's error
// text.
Result<void> set_process_app_identity(std::string_view app_id);

}  // namespace vyk::platform
