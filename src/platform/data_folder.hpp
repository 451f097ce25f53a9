// The per-user folder under which programs keep their own data (the data
// folder is this root plus the program's folder name). Thread-safe; computed
// afresh on every call, nothing is created.
#pragma once

#include <filesystem>

namespace vyk::platform {

// The user's data root, or "." when none can be found.
std::filesystem::path user_data_root();

}  // namespace vyk::platform
