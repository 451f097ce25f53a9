#pragma once

// The hidden names of an update's files beside the program's file
// ".{name}{mark}{suffix}", shared by the replacement and the confirmation.

#include <filesystem>
#include <string>
#include <string_view>

namespace vyk::platform {

// The new file while it is written and checked.
inline constexpr std::string_view kStagedMark = ".update-";
// The old file, kept until the new copy has confirmed (suffix: the old
// copy's process id).
inline constexpr std::string_view kKeptMark = ".previous-";
// The old copy's marker while it waits for the confirmation.
inline constexpr std::string_view kPendingMark = ".pending-";
// The new copy's record of its start.
inline constexpr std::string_view kStartedMark = ".started-";
// The old copy's marker once it took the update back, until the old file is
// back in place.
inline constexpr std::string_view kRollbackMark = ".rollback-";

// ".{name}{mark}" for the program's file `executable`.
std::string hidden_name(const std::filesystem::path& executable, std::string_view mark);

// The update file `mark` of the old copy `owner` beside `executable`.
std::filesystem::path update_file(const std::filesystem::path& executable, std::string_view mark,
                                  std::string_view owner);

}  // namespace vyk::platform
