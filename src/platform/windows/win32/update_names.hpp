// The names of an update's files beside the program's file, shared by the
// replacement and the confirmation: the old file kept aside as
// "{name}.old", and hidden files ".{name}{mark}{suffix}". Thread-safe.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace vyk::platform::win32 {

// The new file while it is written and checked (suffix: six random letters).
inline constexpr std::wstring_view kStagedMark = L".update-";
// The old copy's marker while it waits for the confirmation (suffix: its
// process id), and the file it holds open meanwhile.
inline constexpr std::wstring_view kPendingMark = L".pending-";
inline constexpr std::wstring_view kWaitingMark = L".waiting-";
// The new copy's record of its start.
inline constexpr std::wstring_view kStartedMark = L".started-";
// The old copy's marker once it took the update back, until the old file is
// back in place.
inline constexpr std::wstring_view kRollbackMark = L".rollback-";
// A new file that was put aside for the old one while it still ran (suffix:
// six random letters).
inline constexpr std::wstring_view kRejectedMark = L".rejected-";

// "{name}.old": the old file, kept until the new copy has confirmed.
std::filesystem::path aside_path(const std::filesystem::path& executable);

// ".{name}{mark}" for the program's file `executable`.
std::wstring hidden_name(const std::filesystem::path& executable, std::wstring_view mark);

// The hidden file ".{name}{mark}{suffix}" beside `executable`.
std::filesystem::path update_file(const std::filesystem::path& executable, std::wstring_view mark,
                                  std::wstring_view suffix);

}  // namespace vyk::platform::win32
