#include "platform/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

namespace vyk::platform {
namespace {

namespace fs = std::filesystem;

std::string os_error_text(int error) {
  return std::system_category().message(error);
}

// Closes the descriptor it holds, unless released first.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closes now and returns close()'s errno (0 on success).
  int close_now() {
    int fd = std::exchange(fd_, -1);
    return ::close(fd) == 0 ? 0 : errno;
  }

 private:
  int fd_;
};

// Creates `folder` and every missing parent with mode 0700. Returns 0 or the
// errno of the step that failed.
int make_folders(const fs::path& folder) {
  if (folder.empty()) return 0;
  struct stat info {};
  if (::stat(folder.c_str(), &info) == 0) return S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
  if (errno != ENOENT) return errno;
  fs::path parent = folder.parent_path();
  if (parent != folder) {
    if (int error = make_folders(parent)) return error;
  }
  if (::mkdir(folder.c_str(), 0700) == 0) return 0;
  int error = errno;
  if (error == EEXIST && ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return 0;
  return error;
}

int write_all(int fd, std::string_view content) {
  while (!content.empty()) {
    ssize_t written = ::write(fd, content.data(), content.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    content.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

// Writes, flushes to disk and closes the temporary file. Returns 0 or errno.
int write_temporary(const fs::path& temporary, std::string_view content, const std::optional<fs::perms>& perms) {
  const std::optional<mode_t> mode = perms ? std::optional<mode_t>(static_cast<mode_t>(*perms)) : std::nullopt;
  FileDescriptor file(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode.value_or(0666)));
  if (file.get() < 0) return errno;
  // The temporary file may be left over from an earlier failed write with
  // other permissions; it is empty now, before the content goes in.
  if (mode && ::fchmod(file.get(), *mode) != 0) return errno;
  if (int error = write_all(file.get(), content)) return error;
  if (::fsync(file.get()) != 0) return errno;
  return file.close_now();
}

// Makes a rename in `folder` durable. Best effort: the rename has already
// happened, so a failure here changes nothing the caller could act on.
void sync_folder(const fs::path& folder) {
  FileDescriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) ::fsync(dir.get());
}

}  // namespace

std::string WriteError::text() const {
  switch (step) {
    case Step::no_parent: return "no parent dir for " + detail;
    case Step::mkdir: return "mkdir " + folder.string() + ": " + detail;
    case Step::write_tmp: return "write tmp: " + detail;
    case Step::rename: return "rename: " + detail;
  }
  return detail;
}

std::optional<WriteError> write_file_atomically(const fs::path& target, const fs::path& temporary,
                                                std::string_view content, const WriteOptions& options) {
  if (!target.has_filename()) return WriteError{WriteError::Step::no_parent, target.string(), {}};
  fs::path folder = target.parent_path();
  if (options.create_parent) {
    if (int error = make_folders(folder)) return WriteError{WriteError::Step::mkdir, os_error_text(error), folder};
  }
  if (int error = write_temporary(temporary, content, options.mode)) {
    return WriteError{WriteError::Step::write_tmp, os_error_text(error), {}};
  }
  if (::rename(temporary.c_str(), target.c_str()) != 0) {
    return WriteError{WriteError::Step::rename, os_error_text(errno), {}};
  }
  sync_folder(folder.empty() ? fs::path(".") : folder);
  return std::nullopt;
}

ReadResult read_file(const fs::path& path) {
  ReadResult result;
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) {
    int error = errno;
    result.status = error == ENOENT ? ReadResult::Status::missing : ReadResult::Status::failed;
    result.error = os_error_text(error);
    return result;
  }
  struct stat info {};
  if (::fstat(file.get(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
    result.content.reserve(static_cast<std::size_t>(info.st_size));
  }
  char buffer[64 * 1024];
  for (;;) {
    ssize_t got = ::read(file.get(), buffer, sizeof buffer);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      result.status = ReadResult::Status::failed;
      result.error = os_error_text(errno);
      result.content.clear();
      return result;
    }
    result.content.append(buffer, static_cast<std::size_t>(got));
  }
  result.status = ReadResult::Status::ok;
  return result;
}

}  // namespace vyk::platform
