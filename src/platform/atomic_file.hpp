// Whole-file reads and crash-safe whole-file writes for the program's stored
// files (settings, uptime, history, session, rig id).
//
// A write goes to a temporary sibling first, is flushed to disk, and is then
// renamed over the target, so a reader (or the next start after a crash) sees
// either the old content or the new one, never a half-written file.
//
// All functions are thread-safe in themselves; two writers of the same file
// must be serialised by their caller (each store holds its own lock).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"

namespace vyk::platform {

struct WriteOptions {
  // Create the target's folder with every missing parent (mode 0700) before
  // writing. Without it, a missing folder fails the write of the temporary file.
  bool create_parent = false;
  // Permissions of the written file (owner read and write only for a file
  // holding a secret). Without them a new file gets the platform's default.
  std::optional<std::filesystem::perms> mode;
};

struct WriteError {
  enum class Step { no_parent, mkdir, write_tmp, rename };
  Step step;
  // The operating system's error text ("Permission denied"), or for
  // Step::no_parent the target's path.
  std::string detail;
  // The folder that could not be created (Step::mkdir only).
  std::filesystem::path folder;

  // "no parent dir for {path}", "mkdir {dir}: {err}", "write tmp: {err}" or
  // "rename: {err}".
  std::string text() const;
};

// Writes `content` to a new temporary file named "{temporary}.XXXXXX" (a
// unique name, created exclusively, so no file or link already there is ever
// opened; mode 0600 unless `options.mode` says otherwise), flushes it to
// disk, renames it over `target` and flushes the folder. `temporary` must lie
// in the target's folder. Returns the error of the first step that failed;
// the temporary file is removed on failure. The target is never touched
// unless the rename succeeds.
Result<void, WriteError> write_file_atomically(const std::filesystem::path& target,
                                               const std::filesystem::path& temporary, std::string_view content,
                                               const WriteOptions& options = {});

// The write of one of the program's stored files: `write_file_atomically`
// through a temporary named after the target with the extension ".tmp"
// ("settings.json" goes through "settings.tmp.XXXXXX"), the target's folder
// made first when missing.
Result<void, WriteError> write_stored_file(const std::filesystem::path& target, std::string_view content);

// Whether `name` is that of a temporary file of one of `temporaries` (base
// names such as "settings.tmp"): the base, a dot and the six letters or
// digits that make it unique. Pure.
bool is_temporary_of(std::string_view name, const std::vector<std::string>& temporaries);

// Removes from `folder` what writes ended by a kill left there: the
// temporary files of `temporaries` that are regular files of this user's
// (never a link or a folder), last changed before `started`. Failures are
// ignored; returns how many were removed. Call while nothing writes them.
std::size_t remove_leftover_temporaries(const std::filesystem::path& folder,
                                        const std::vector<std::string>& temporaries,
                                        std::filesystem::file_time_type started);

// Replaces the content of the existing regular file `path` where it lies
// (truncated, written, flushed): for a file that must stop saying what it
// said even when its folder cannot be changed. Never creates the file and
// never follows a link. The operating system's error text on failure.
Result<void> overwrite_in_place(const std::filesystem::path& path, std::string_view content);

// Deletes the file `path`; a file that is not there is success. The
// operating system's error text on failure.
Result<void> remove_file(const std::filesystem::path& path);

struct ReadResult {
  enum class Status { ok, missing, failed };
  Status status = Status::failed;
  std::string content;  // the file's bytes, when ok
  std::string error;    // the operating system's error text, when missing or failed

  bool ok() const { return status == Status::ok; }
};

// The size cap of a stored file unless its reader states another.
inline constexpr std::size_t kMaxStoredFileBytes = 1u << 20;

// Reads a whole file as bytes, without blocking and without following a
// link. A file that does not exist is Status::missing; anything else that
// goes wrong is Status::failed with the reason: a symbolic link, a folder,
// anything else that is not a regular file (a FIFO, a device), a file larger
// than `max_bytes`, no access, an I/O error.
ReadResult read_file(const std::filesystem::path& path, std::size_t max_bytes = kMaxStoredFileBytes);

// The end of `read_file` that every system shares, once the file is open and
// known to be a regular file of `size` bytes: `read_some` fills the buffer it
// is given and answers how many bytes it put there (0 at the end of the
// file) or the error's text. A file that is or grows larger than `max_bytes`
// is refused.
using ReadSome = std::function<Result<std::size_t>(char* buffer, std::size_t capacity)>;
ReadResult read_opened_file(std::uint64_t size, std::size_t max_bytes, const ReadSome& read_some);

}  // namespace vyk::platform
