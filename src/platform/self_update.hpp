// What the updater needs of the system to put a new version of the program
// in place of the running one: the program's own file, whether it may be
// replaced, its replacement and the start of the new copy. Thread-safe.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vyk::platform {

// The running program's own executable file, or nullopt when it cannot be
// told (or it was removed since the start).
std::optional<std::filesystem::path> own_executable();

// nullopt when the user may replace `executable` (a regular file that is
// writable, in a folder where files can be created); else the reason.
std::optional<std::string> replacement_blocked(const std::filesystem::path& executable);

// Writes `contents` to a new hidden file beside `executable`
// (".{name}.update-XXXXXX", created exclusively, not readable by others
// until complete), gives it the old file's permissions and syncs it. The new
// file's path, or the reason it could not be written (nothing is left then).
std::variant<std::filesystem::path, std::string> stage_executable(const std::filesystem::path& executable,
                                                                  std::string_view contents);

// Puts the staged file in place of `executable`, keeping the old file aside
// (Linux: the hidden name ".{name}.previous-{process id}"; Windows:
// "{name}.old") and syncing the folder. The kept file's path, or the reason
// (then nothing has changed).
std::variant<std::filesystem::path, std::string> swap_in_executable(const std::filesystem::path& staged,
                                                                    const std::filesystem::path& executable);

// Puts the kept old file back in place of `executable`. nullopt on success,
// else the reason.
std::optional<std::string> restore_executable(const std::filesystem::path& kept,
                                              const std::filesystem::path& executable);

// Removes a staged or kept file; failures are ignored.
void discard_file(const std::filesystem::path& path);

// Stages `contents`, swaps it in and drops the old file: the replacement
// without the checks an update makes between the steps.
std::optional<std::string> replace_executable(const std::filesystem::path& executable, std::string_view contents);

// Removes what an earlier replacement of `executable` left beside it: the
// old copy kept aside (left behind when the process was killed, or where the
// system cannot delete a running file) and staged files of an interrupted
// replacement, when they are regular files of the user's. Called once at
// start, by the copy that holds the instance.
void remove_replaced_copies(const std::filesystem::path& executable);

// Starts `executable` with `args` in a session of its own, not waiting for
// it, with standard input from /dev/null and only descriptors 0-2 open.
// nullopt when it started, else the reason.
std::optional<std::string> start_detached(const std::filesystem::path& executable,
                                          const std::vector<std::string>& args);

}  // namespace vyk::platform
