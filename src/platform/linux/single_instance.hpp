// The session folder on Linux. Thread-safe.
#pragma once

#include <filesystem>

#include "platform/single_instance.hpp"

namespace vyk::platform {

// The folder for this session given $XDG_RUNTIME_DIR's value: that folder
// when it is this user's with no access for group or others (as the XDG rules
// require), else a folder of this user's own (mode 0700) under
// `fallback_parent` (/tmp in the program). Empty when neither is usable.
std::filesystem::path session_runtime_dir_in(const char* runtime_dir, const std::filesystem::path& fallback_parent);

}  // namespace vyk::platform
