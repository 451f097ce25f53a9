#include "platform/process.hpp"
#include "platform/linux/posix_io.hpp"
#include "platform/linux/unique_fd.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

extern char** environ;

namespace vyk::platform {
namespace {

using SteadyClock = std::chrono::steady_clock;

std::string errno_text(int error) {
  return std::strerror(error);
}

// A posix_spawn file-actions or attributes object, destroyed with its owner.
template <typename T, int (*Init)(T*), int (*Destroy)(T*)>
class SpawnObject {
 public:
  SpawnObject() { valid_ = Init(&object_) == 0; }
  ~SpawnObject() {
    if (valid_) Destroy(&object_);
  }
  SpawnObject(const SpawnObject&) = delete;
  SpawnObject& operator=(const SpawnObject&) = delete;
  bool valid() const { return valid_; }
  T* get() { return &object_; }

 private:
  T object_{};
  bool valid_ = false;
};

using FileActions =
    SpawnObject<posix_spawn_file_actions_t, posix_spawn_file_actions_init, posix_spawn_file_actions_destroy>;
using SpawnAttributes = SpawnObject<posix_spawnattr_t, posix_spawnattr_init, posix_spawnattr_destroy>;

// Our environment with LC_ALL=C and, when given, PATH replaced.
std::vector<std::string> child_environment(const std::optional<std::string>& search_path) {
  std::vector<std::string> entries;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    std::string_view text(*entry);
    if (text.starts_with("LC_ALL=")) continue;
    if (search_path && text.starts_with("PATH=")) continue;
    entries.emplace_back(text);
  }
  entries.emplace_back("LC_ALL=C");
  if (search_path) entries.push_back("PATH=" + *search_path);
  return entries;
}

std::vector<char*> pointers_to(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  pointers.reserve(texts.size() + 1);
  for (auto& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// The first executable regular file named `program` in the PATH-form list.
std::optional<std::string> find_in_path(const std::string& program, std::string_view path_list) {
  std::size_t start = 0;
  while (start <= path_list.size()) {
    std::size_t end = path_list.find(':', start);
    if (end == std::string_view::npos) end = path_list.size();
    std::string directory(path_list.substr(start, end - start));
    std::string candidate = (directory.empty() ? std::string(".") : directory) + "/" + program;
    struct stat info {};
    if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
    start = end + 1;
  }
  return std::nullopt;
}

int exit_code_of(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// Kills what is left of the child's process group, then reaps the child
// and gives its exit code (-1 when it cannot be reaped). The child is
// reaped only after the kill: until then its id, which is the group's,
// cannot have been given to another process or group.
int end_group_and_reap(pid_t pid) {
  ::kill(-pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return exit_code_of(status);
}

enum class PipeRead { open, ended, over_cap, failed };

// Appends what the pipe (non-blocking) holds now to `output`, without
// waiting for more; `over_cap` when that would pass `cap` bytes, `failed`
// with errno set.
PipeRead read_available(int fd, std::string& output, std::size_t cap) {
  char buffer[8192];
  for (;;) {
    const ssize_t count = ::read(fd, buffer, sizeof buffer);
    if (count > 0) {
      if (output.size() + static_cast<std::size_t>(count) > cap) return PipeRead::over_cap;
      output.append(buffer, static_cast<std::size_t>(count));
      continue;
    }
    if (count == 0) return PipeRead::ended;
    if (errno == EINTR) continue;
    if (errno == EAGAIN) return PipeRead::open;
    return PipeRead::failed;
  }
}

}  // namespace

ProcessResult run_process(const std::vector<std::string>& argv, const ProcessOptions& options) {
  ProcessResult result;
  if (argv.empty() || argv[0].empty()) {
    result.error = "no program given";
    return result;
  }

  std::string program = argv[0];
  const bool search_ourselves = options.search_path.has_value() && program.find('/') == std::string::npos;
  if (search_ourselves) {
    auto found = find_in_path(program, *options.search_path);
    if (!found) {
      result.error = errno_text(ENOENT);
      return result;
    }
    program = *found;
  }

  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
    result.error = errno_text(errno);
    return result;
  }
  UniqueFd read_end(pipe_fds[0]);
  UniqueFd write_end(pipe_fds[1]);
  // Only our end is non-blocking: the child's end is a description of its own.
  ::fcntl(read_end.get(), F_SETFL, O_NONBLOCK);

  FileActions actions;
  SpawnAttributes attributes;
  if (!actions.valid() || !attributes.valid()) {
    result.error = "cannot prepare the child process";
    return result;
  }
  posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(actions.get(), write_end.get(), STDOUT_FILENO);
  posix_spawn_file_actions_addopen(actions.get(), STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclosefrom_np(actions.get(), STDERR_FILENO + 1);

  // The child starts with no blocked signals and default handlers for the
  // ones a GUI process may have changed.
  sigset_t no_signals;
  sigemptyset(&no_signals);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  posix_spawnattr_setsigmask(attributes.get(), &no_signals);
  posix_spawnattr_setsigdefault(attributes.get(), &defaults);
  // It leads a process group of its own, which everything it starts joins
  // unless moved: ending the group ends them all.
  posix_spawnattr_setpgroup(attributes.get(), 0);
  posix_spawnattr_setflags(attributes.get(), POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

  std::vector<std::string> argument_texts(argv.begin(), argv.end());
  std::vector<char*> arguments = pointers_to(argument_texts);
  std::vector<std::string> environment_texts = child_environment(options.search_path);
  std::vector<char*> environment = pointers_to(environment_texts);

  pid_t pid = 0;
  const bool by_path = search_ourselves || program.find('/') != std::string::npos;
  const int spawned = spawn_unless_busy([&] {
    return by_path ? ::posix_spawn(&pid, program.c_str(), actions.get(), attributes.get(), arguments.data(),
                                   environment.data())
                   : ::posix_spawnp(&pid, program.c_str(), actions.get(), attributes.get(), arguments.data(),
                                    environment.data());
  });
  write_end.reset();
  if (spawned != 0) {
    result.error = errno_text(spawned);
    return result;
  }

  // Watched until it exits: its output is read meanwhile, and once it has
  // exited, what it wrote is all in the pipe. A process it started may
  // still hold the pipe open, so the call takes what is there and no more.
  UniqueFd exited(open_pidfd(pid));
  if (!exited) {
    result.error = errno_text(errno);
    end_group_and_reap(pid);
    result.outcome = ProcessOutcome::failed;
    return result;
  }
  const auto deadline = SteadyClock::now() + options.timeout;
  pollfd watched[2] = {{read_end.get(), POLLIN, 0}, {exited.get(), POLLIN, 0}};
  for (bool has_exited = false; !has_exited;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
    if (left.count() <= 0) {
      end_group_and_reap(pid);
      result.outcome = ProcessOutcome::timed_out;
      result.error = "timed out";
      return result;
    }
    const int ready = ::poll(watched, 2, static_cast<int>(std::min<long long>(left.count(), 1'000'000)));
    if (ready < 0) {
      if (errno == EINTR) continue;
      result.error = errno_text(errno);
      end_group_and_reap(pid);
      result.outcome = ProcessOutcome::failed;
      return result;
    }
    has_exited = watched[1].revents != 0;
    if (watched[0].fd < 0 || (watched[0].revents == 0 && !has_exited)) continue;
    switch (read_available(read_end.get(), result.output, options.max_output)) {
      case PipeRead::open: break;
      case PipeRead::ended:
        watched[0].fd = -1;  // no longer polled
        break;
      case PipeRead::over_cap:
        end_group_and_reap(pid);
        result.outcome = ProcessOutcome::too_much_output;
        result.error = too_much_output_error(options.max_output);
        return result;
      case PipeRead::failed:
        result.error = errno_text(errno);
        end_group_and_reap(pid);
        result.outcome = ProcessOutcome::failed;
        return result;
    }
  }

  const int exit_code = end_group_and_reap(pid);
  if (exit_code < 0) {
    result.outcome = ProcessOutcome::failed;
    result.error = "lost track of the child process";
    return result;
  }
  result.outcome = ProcessOutcome::exited;
  result.exit_code = exit_code;
  return result;
}

}  // namespace vyk::platform
