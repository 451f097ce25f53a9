// Whether a file or folder is under the sole control of the user running the
// program: it belongs to that user (or to the system's administrator) and
// neither its group nor anyone else may write to it. Thread-safe.
#pragma once

#include <filesystem>

namespace vyk::platform {

// False also when the path cannot be examined. A link is judged itself,
// never what it leads to.
bool is_private_to_user(const std::filesystem::path& path);

}  // namespace vyk::platform
