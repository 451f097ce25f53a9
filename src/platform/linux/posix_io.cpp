/*
 * Thin wrappers over POSIX calls for the Linux layer: errno turned into message text, complete
 * writes, pidfd opening, spawns retried on ETXTBSY, and syncing a folder's entries. None keeps
 * state.
 */
#include "platform/linux/posix_io.hpp"
#include "platform/linux/unique_fd.hpp"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

namespace vyk::platform {

std::string os_error(std::string_view what) {
  // Call it right after the failing call, before anything else can overwrite errno.
  return std::string(what) + ": " + std::strerror(errno);
}

int write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // A short write only advances the view: of 10 bytes with 4 written, the next write gets the
    // other 6.
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

// Through syscall(): Debian 12's <sys/pidfd.h> lacks C linkage for C++.
int open_pidfd(pid_t pid) {
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0U));
}

int spawn_unless_busy(const std::function<int()>& spawn) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  for (;;) {
    const int result = spawn();
    // Tries come 10 ms apart, so about 200 fit in the two seconds; any result other than ETXTBSY
    // returns at once.
    if (result != ETXTBSY || std::chrono::steady_clock::now() >= until) return result;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void sync_folder(const std::filesystem::path& folder) {
  UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) (void)::fsync(dir.get());
}

}  // namespace vyk::platform
