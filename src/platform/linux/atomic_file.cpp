/*
 * Writes, replaces, removes and reads files through POSIX calls. write_file_atomically can first
 * create the parent folders with mode 0700. It then writes the content into a freshly created,
 * uniquely named temporary beside the given base, syncs it, renames it over the target and syncs
 * the folder. The temporary is unlinked if writing or renaming fails. overwrite_in_place and
 * read_file open without following links and accept only regular files. Error numbers become text
 * through the system error category.
 */
#include "platform/atomic_file.hpp"
#include "platform/linux/posix_io.hpp"
#include "platform/linux/unique_fd.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <system_error>
#include <utility>

namespace vyk::platform {
namespace {

namespace fs = std::filesystem;

std::string os_error_text(int error) {
  return std::system_category().message(error);
}

// Creates `folder` and every missing parent with mode 0700. Returns 0 or the
// errno of the step that failed.
int make_folders(const fs::path& folder) {
  // A bare relative target has an empty parent, which means there is nothing to create.
  if (folder.empty()) return 0;
  struct stat info {};
  // An existing path that is not a directory is reported as ENOTDIR rather than overwritten.
  if (::stat(folder.c_str(), &info) == 0) return S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
  if (errno != ENOENT) return errno;
  fs::path parent = folder.parent_path();
  // The parent of "/" is "/" itself, which ends the recursion. A relative chain ends at the empty
  // path.
  if (parent != folder) {
    if (int error = make_folders(parent)) return error;
  }
  if (::mkdir(folder.c_str(), 0700) == 0) return 0;
  int error = errno;
  // EEXIST from a concurrent creator still counts as success when the path is now a directory.
  if (error == EEXIST && ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return 0;
  return error;
}

// Creates a temporary file of a name no one else has ("{base}.XXXXXX"):
// exclusive creation, so a file or link planted at any name is never
// opened. Sets `path` to its name and returns its descriptor, or -1 with
// errno set.
int create_unique_temporary(const fs::path& base, std::string& path) {
  path = base.string() + ".XXXXXX";
  // mkostemp replaces the six X's inside `path` itself, so on success `path` holds the real name
  // used for rename and unlink.
  return ::mkostemp(path.data(), O_CLOEXEC);
}

// Writes, flushes to disk and closes the temporary file. Returns 0 or errno.
int write_temporary(int fd, std::string_view content, const std::optional<fs::perms>& perms) {
  UniqueFd file(fd);
  // mkostemp creates the file as 0600; the requested mode is applied on the descriptor before any
  // content lands.
  if (perms && ::fchmod(file.get(), static_cast<mode_t>(*perms)) != 0) return errno;
  if (int error = write_all(file.get(), content)) return error;
  // The data is on disk before the rename makes the target name point at it.
  if (::fsync(file.get()) != 0) return errno;
  // The result of closing is part of the outcome, since close can report a failed write.
  return file.close_now();
}

}  // namespace

Result<void, WriteError> write_file_atomically(const fs::path& target, const fs::path& temporary,
                                               std::string_view content, const WriteOptions& options) {
  // A target such as "dir/" has no filename to replace.
  if (!target.has_filename()) return WriteError{WriteError::Step::no_parent, target.string(), {}};
  fs::path folder = target.parent_path();
  if (options.create_parent) {
    if (int error = make_folders(folder)) return WriteError{WriteError::Step::mkdir, os_error_text(error), folder};
  }
  std::string unique;
  const int fd = create_unique_temporary(temporary, unique);
  // errno is read at once, before any other call can change it.
  if (fd < 0) return WriteError{WriteError::Step::write_tmp, os_error_text(errno), {}};
  // write_temporary owns and closes the descriptor on every path, so only the name is left to
  // remove here.
  if (int error = write_temporary(fd, content, options.mode)) {
    ::unlink(unique.c_str());
    return WriteError{WriteError::Step::write_tmp, os_error_text(error), {}};
  }
  if (::rename(unique.c_str(), target.c_str()) != 0) {
    // errno is saved because unlink may overwrite it.
    const int error = errno;
    ::unlink(unique.c_str());
    return WriteError{WriteError::Step::rename, os_error_text(error), {}};
  }
  // The folder is synced so the rename itself persists, and its result is ignored. "." stands for
  // a target given without a folder.
  sync_folder(folder.empty() ? fs::path(".") : folder);
  return {};
}

Result<void> overwrite_in_place(const fs::path& path, std::string_view content) {
  // O_NOFOLLOW makes a symbolic link fail with ELOOP, and O_NONBLOCK keeps a FIFO from stalling
  // the open.
  UniqueFd file(::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
  if (file.get() < 0) return Error(errno == ELOOP ? "a symbolic link, not a file" : os_error_text(errno));
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) return Error(os_error_text(errno));
  if (!S_ISREG(info.st_mode)) return Error("not a regular file");
  // The existing file is truncated and rewritten, so it keeps its identity, owner and hard links.
  if (::ftruncate(file.get(), 0) != 0) return Error(os_error_text(errno));
  if (int error = write_all(file.get(), content)) return Error(os_error_text(error));
  if (::fsync(file.get()) != 0) return Error(os_error_text(errno));
  return {};
}

Result<void> remove_file(const fs::path& path) {
  // A file that is already gone counts as removed.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return Error(os_error_text(errno));
  return {};
}

ReadResult read_file(const fs::path& path, std::size_t max_bytes) {
  ReadResult result;
  // The status stays failed unless the open reports ENOENT.
  result.status = ReadResult::Status::failed;
  // Never blocks (a FIFO in the file's place) and never follows a link.
  UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
  if (file.get() < 0) {
    int error = errno;
    if (error == ENOENT) result.status = ReadResult::Status::missing;
    result.error = error == ELOOP ? "a symbolic link, not a file" : os_error_text(error);
    return result;
  }
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) {
    result.error = os_error_text(errno);
    return result;
  }
  if (!S_ISREG(info.st_mode)) {
    result.error = S_ISDIR(info.st_mode) ? os_error_text(EISDIR) : "not a regular file";
    return result;
  }
  // The reader retries reads cut short by signals and returns 0 at end of file; the size from
  // fstat is passed along with the limit.
  return read_opened_file(static_cast<std::uint64_t>(info.st_size), max_bytes,
                          [&file](char* buffer, std::size_t capacity) -> Result<std::size_t> {
                            for (;;) {
                              const ssize_t got = ::read(file.get(), buffer, capacity);
                              if (got >= 0) return static_cast<std::size_t>(got);
                              if (errno != EINTR) return Error(os_error_text(errno));
                            }
                          });
}

}  // namespace vyk::platform
