// Processes on Linux: the /proc directories named by a process id, each
// one's executable read from its "exe" link (the short command name is cut at
// 15 bytes and can be changed by the process itself). Stopping goes through a
// pidfd, which keeps naming the same process even if its id is reused.
#include "platform/running_processes.hpp"
#include "platform/linux/posix_io.hpp"
#include "platform/linux/unique_fd.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string_view>

namespace vyk::platform {
namespace {

namespace fs = std::filesystem;

// How long a killed process gets to end before stopping counts as failed.
constexpr auto kExitWait = std::chrono::seconds(5);
constexpr std::string_view kDeletedMark = " (deleted)";

std::optional<std::uint32_t> process_id(std::string_view name) {
  if (name.empty() || name.size() > 10) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : name) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (value == 0 || value > UINT32_MAX) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

// The target of the "exe" link inside an open /proc/{pid} folder. The
// kernel appends " (deleted)" when the file has been deleted since the
// program started; that mark is dropped only when the link's file really
// has no name left, so a file whose own name ends that way keeps it.
std::optional<std::string> read_executable(int process_folder) {
  std::string target(4096, '\0');
  const ssize_t length = ::readlinkat(process_folder, "exe", target.data(), target.size());
  if (length <= 0 || static_cast<std::size_t>(length) >= target.size()) return std::nullopt;
  target.resize(static_cast<std::size_t>(length));
  if (target.ends_with(kDeletedMark)) {
    struct stat info {};
    if (::fstatat(process_folder, "exe", &info, 0) == 0 && info.st_nlink == 0) {
      target.resize(target.size() - kDeletedMark.size());
    }
  }
  return target;
}

// The user a process runs as: the owner of its /proc folder.
std::optional<std::uint32_t> process_user(int process_folder) {
  struct stat info {};
  if (::fstat(process_folder, &info) != 0) return std::nullopt;
  return static_cast<std::uint32_t>(info.st_uid);
}

UniqueFd open_process_folder(const fs::path& proc_root, std::uint32_t pid) {
  const fs::path folder = proc_root / std::to_string(pid);
  return UniqueFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

bool send_signal(int pidfd, int signal) {
  return ::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0U) == 0;
}

bool wait_for_exit(int pidfd) {
  pollfd waiting{pidfd, POLLIN, 0};
  const auto deadline = std::chrono::steady_clock::now() + kExitWait;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) return false;
    const int ready = ::poll(&waiting, 1, static_cast<int>(left));
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return false;
  }
}

}  // namespace

std::vector<RunningProcess> list_processes() {
  const fs::path proc_root = "/proc";
  std::vector<RunningProcess> processes;
  std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(proc_root.c_str()), ::closedir);
  if (!listing) return processes;
  while (const dirent* item = ::readdir(listing.get())) {
    auto pid = process_id(item->d_name);
    if (!pid) continue;
    RunningProcess process{*pid, std::nullopt, std::nullopt};
    if (UniqueFd folder = open_process_folder(proc_root, *pid)) {
      process.executable = read_executable(folder.get());
      process.user = process_user(folder.get());
    }
    processes.push_back(std::move(process));
  }
  return processes;
}

std::uint32_t current_process_id() {
  return static_cast<std::uint32_t>(::getpid());
}

std::uint32_t current_user_id() {
  return static_cast<std::uint32_t>(::getuid());
}

bool stop_process(std::uint32_t pid, const std::string& executable) {
  if (pid == 0 || pid > static_cast<std::uint32_t>(INT32_MAX)) return false;
  UniqueFd handle(open_pidfd(static_cast<pid_t>(pid)));
  if (!handle) return false;
  UniqueFd folder = open_process_folder("/proc", pid);
  if (!folder) return false;
  // The handle's process is still alive, so the id named it all along and
  // the folder opened above is that process's, whatever happens to the id.
  if (!send_signal(handle.get(), 0)) return false;
  if (read_executable(folder.get()) != executable) return false;
  if (process_user(folder.get()) != current_user_id()) return false;
  if (!send_signal(handle.get(), SIGKILL)) return false;
  return wait_for_exit(handle.get());
}

}  // namespace vyk::platform
