// What the updater needs of the system to put a new version of the program
// in place of the running one: the program's own file, whether it may be
// replaced, its replacement and the start of the new copy. Thread-safe.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vyk::platform {

// The running program's own executable file, or nullopt when it cannot be
// told (or it was removed since the start).
std::optional<std::filesystem::path> own_executable();

// nullopt when the user may replace `executable` (a regular file that is
// writable, in a folder where files can be created); else the reason.
std::optional<std::string> replacement_blocked(const std::filesystem::path& executable);

// Replaces `executable` with `contents`: a new file beside it (created
// exclusively, not readable by others until complete), written and synced,
// given the old file's permissions, then renamed over it; the folder is synced
// too. The old file stays as it was when anything fails. nullopt on success,
// else the reason.
std::optional<std::string> replace_executable(const std::filesystem::path& executable, std::string_view contents);

// Removes what an earlier replacement of `executable` left beside it: the
// old copy that was renamed aside while it ran, where the system cannot
// replace a running file in place, and temporary files of an interrupted
// replacement. Called once at start, by the copy that holds the instance.
void remove_replaced_copies(const std::filesystem::path& executable);

// Starts `executable` with `args` in a session of its own, not waiting for
// it. nullopt when it started, else the reason.
std::optional<std::string> start_detached(const std::filesystem::path& executable,
                                          const std::vector<std::string>& args);

}  // namespace vyk::platform
