// What the updater needs of the system to put a new version of the program
// in place of the running one: the program's own file, whether it may be
// replaced, its replacement and the start of the new copy. Thread-safe.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/single_instance.hpp"
#include "util/result.hpp"

namespace vyk::platform {

// The running program's own executable file, or nullopt when it cannot be
// told (or it was removed since the start).
std::optional<std::filesystem::path> own_executable();

// Success when the user may replace `executable` (a regular file that is
// writable, in a folder where files can be created); else the reason.
Result<void> replacement_blocked(const std::filesystem::path& executable);

// A new version of the program written beside `executable` as it arrives:
// a new hidden file (".{name}.update-XXXXXX", created exclusively, readable
// by the user only until it is finished). The file is removed when the
// object goes, unless it was kept.
class StagedFile {
 public:
  // The new, empty file, or the reason it could not be made.
  static Result<StagedFile> create(const std::filesystem::path& executable);

  StagedFile(StagedFile&& other) noexcept;
  StagedFile& operator=(StagedFile&&) = delete;
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;
  ~StagedFile();

  // Adds `bytes` at the end. Success, or the reason.
  Result<void> append(std::string_view bytes);
  // Gives the file the program's permissions, syncs and closes it. Success,
  // or the reason.
  Result<void> finish();
  const std::filesystem::path& path() const { return path_; }
  // Leaves the file where it is when this object goes (it was moved away).
  void keep() { kept_ = true; }

 private:
  struct Handle;
  StagedFile(std::filesystem::path executable, std::filesystem::path path, std::unique_ptr<Handle> handle);

  std::filesystem::path executable_;
  std::filesystem::path path_;
  std::unique_ptr<Handle> handle_;
  bool kept_ = false;
};

// Writes `contents` to a finished StagedFile and keeps it. The new file's
// path, or the reason it could not be written (nothing is left then).
Result<std::filesystem::path> stage_executable(const std::filesystem::path& executable, std::string_view contents);

// Puts the staged file in place of `executable`, keeping the old file aside
// (Linux: the hidden name ".{name}.previous-{process id}"; Windows:
// "{name}.old") and syncing the folder. The kept file's path, or the reason
// (then nothing has changed).
Result<std::filesystem::path> swap_in_executable(const std::filesystem::path& staged,
                                                 const std::filesystem::path& executable);

// Puts the kept old file back in place of `executable`, also while a
// program still runs from the file there (on Windows that file then goes
// aside first, as ".{name}.rejected-XXXXXX", which remove_replaced_copies
// removes once it has ended), and syncs the folder. Success, else the
// reason; nothing has changed then.
Result<void> restore_executable(const std::filesystem::path& kept, const std::filesystem::path& executable);

// Whether `path` is a regular file of this user's (not a link, a folder or
// another user's file): only such update files are put back, started or
// removed.
bool own_regular_file(const std::filesystem::path& path);

// Removes a staged or kept file; failures are ignored.
void discard_file(const std::filesystem::path& path);

// Stages `contents`, swaps it in and drops the old file: the replacement
// without the checks an update makes between the steps.
Result<void> replace_executable(const std::filesystem::path& executable, std::string_view contents);

// Removes what earlier replacements of `executable` left beside it: old
// copies kept aside (unless a rollback record says they are still to go
// back), staged files and start records of new copies (on Windows also new
// files put aside), when they are regular files of the user's. Called at start by the copy that holds the instance when
// no update waits for its confirmation (platform/pending_update.hpp). True when nothing is left; on Windows a file
// stays while a program still runs from it.
bool remove_replaced_copies(const std::filesystem::path& executable);

// A program started by `start_detached`, watched until this object goes
// (the program itself runs on).
class DetachedProcess {
 public:
  struct Handle;
  explicit DetachedProcess(std::unique_ptr<Handle> handle);
  DetachedProcess(DetachedProcess&& other) noexcept;
  DetachedProcess& operator=(DetachedProcess&& other) noexcept;
  ~DetachedProcess();

  // Whether it has ended.
  bool has_ended();
  // Whether it ended as a user ends the program rather than by a failure:
  // with code 0 (the tray's "Quit", a log-out) or, on Linux, by SIGTERM,
  // SIGINT or SIGHUP. Only after has_ended().
  bool ended_as_asked() const;
  // Ends it, on Linux with every process of its session's process group,
  // and waits for its end for at most `deadline`; false when it has not
  // ended by then.
  bool stop(std::chrono::milliseconds deadline = kStopDeadline);

  static constexpr std::chrono::milliseconds kStopDeadline{10'000};

 private:
  std::unique_ptr<Handle> handle_;
};

// Starts `executable` with `args` in a session of its own, not waiting for
// it, with standard input from /dev/null and only descriptors 0-2 open.
// Given `claim` (paused, platform/single_instance.hpp), the program starts
// holding that single-instance claim beside this process. The started
// program, else the reason.
Result<DetachedProcess> start_detached(const std::filesystem::path& executable, const std::vector<std::string>& args,
                                       const InstanceServer* claim = nullptr);

}  // namespace vyk::platform
