// Single instance on Linux: the session folder and the claim inside it.
// Thread-safe.
#pragma once

#include <filesystem>

#include "platform/single_instance.hpp"

namespace vyk::platform {

// Claims the instance named `app_id` in `folder` (lock file and socket
// "{app_id}.lock" and "{app_id}.sock").
InstanceClaim claim_instance_in(const std::filesystem::path& folder, std::string_view app_id);

// Hands `message` to the copy that holds the claim in `folder` (see
// hand_over).
Result<void> hand_over_in(const std::filesystem::path& folder, std::string_view app_id, std::string_view message,
                          std::chrono::milliseconds deadline = kHandOverDeadline);

// A folder for this user session's own files, closed to other users; empty
// when none is usable.
std::filesystem::path session_runtime_dir();

// The folder for this session given $XDG_RUNTIME_DIR's value: that folder
// when it is this user's with no access for group or others (as the XDG rules
// require), else a folder of this user's own (mode 0700) under
// `fallback_parent` (/tmp in the program). Empty when neither is usable.
std::filesystem::path session_runtime_dir_in(const char* runtime_dir, const std::filesystem::path& fallback_parent);

}  // namespace vyk::platform
