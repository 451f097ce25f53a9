#include "platform/self_update.hpp"
#include "platform/linux/posix_io.hpp"
#include "platform/linux/unique_fd.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <signal.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace vyk::platform {
namespace {

// The hidden names of an installation's files beside the program: the new
// file while it is written and checked, and the old one until the new copy
// has started.
constexpr std::string_view kStagedMark = ".update-";
constexpr std::string_view kKeptMark = ".previous-";

std::string hidden_name(const std::filesystem::path& executable, std::string_view mark) {
  // A false -Wrestrict of GCC 12 at -O3 (bug 105329): it sees an overlap in
  // the std::string insert that "literal" + string inlines, which cannot be.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
  return "." + executable.filename().string() + std::string(mark);
#pragma GCC diagnostic pop
}

}  // namespace

std::optional<std::filesystem::path> own_executable() {
  std::error_code error;
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error || path.empty() || path.string().ends_with(" (deleted)")) return std::nullopt;
  return path;
}

std::optional<std::string> replacement_blocked(const std::filesystem::path& executable) {
  struct stat info {};
  if (::lstat(executable.c_str(), &info) != 0) return os_error("stat " + executable.string());
  if (!S_ISREG(info.st_mode)) return executable.string() + " is not a regular file";
  if (::access(executable.c_str(), W_OK) != 0) return os_error(executable.string() + " is not writable");
  const auto folder = executable.parent_path();
  if (::access(folder.c_str(), W_OK | X_OK) != 0) return os_error(folder.string() + " is not writable");
  return std::nullopt;
}

std::variant<std::filesystem::path, std::string> stage_executable(const std::filesystem::path& executable,
                                                                  std::string_view contents) {
  struct stat info {};
  if (::stat(executable.c_str(), &info) != 0) return os_error("stat " + executable.string());
  const auto folder = executable.parent_path();
  std::string temp = (folder / hidden_name(executable, kStagedMark)).string() + "XXXXXX";
  UniqueFd file(::mkostemp(temp.data(), O_CLOEXEC));  // exclusive, mode 0600
  if (file.get() < 0) return os_error("create a file in " + folder.string());
  const auto fail = [&](std::string_view what) {
    std::string reason = os_error(what);
    ::unlink(temp.c_str());
    return reason;
  };
  if (write_all(file.get(), contents) != 0) return fail("write " + temp);
  const mode_t mode = (info.st_mode & 0777) | S_IRWXU;
  if (::fchmod(file.get(), mode) != 0) return fail("chmod " + temp);
  if (::fsync(file.get()) != 0) return fail("sync " + temp);
  if (file.close_now() != 0) return fail("close " + temp);
  return std::filesystem::path(temp);
}

std::variant<std::filesystem::path, std::string> swap_in_executable(const std::filesystem::path& staged,
                                                                    const std::filesystem::path& executable) {
  const auto kept =
      executable.parent_path() / (hidden_name(executable, kKeptMark) + std::to_string(static_cast<long>(::getpid())));
  ::unlink(kept.c_str());  // a leftover of an earlier run of this very process id
  if (::link(executable.c_str(), kept.c_str()) != 0) return os_error("keep " + executable.string());
  if (::rename(staged.c_str(), executable.c_str()) != 0) {
    std::string reason = os_error("rename " + staged.string());
    ::unlink(kept.c_str());
    return reason;
  }
  sync_folder(executable.parent_path());
  return kept;
}

std::optional<std::string> restore_executable(const std::filesystem::path& kept,
                                              const std::filesystem::path& executable) {
  if (::rename(kept.c_str(), executable.c_str()) != 0) return os_error("restore " + executable.string());
  sync_folder(executable.parent_path());
  return std::nullopt;
}

void discard_file(const std::filesystem::path& path) {
  ::unlink(path.c_str());
}

std::optional<std::string> replace_executable(const std::filesystem::path& executable, std::string_view contents) {
  auto staged = stage_executable(executable, contents);
  if (auto* error = std::get_if<std::string>(&staged)) return std::move(*error);
  const auto& staged_file = std::get<std::filesystem::path>(staged);
  auto swapped = swap_in_executable(staged_file, executable);
  if (auto* error = std::get_if<std::string>(&swapped)) {
    discard_file(staged_file);
    return std::move(*error);
  }
  discard_file(std::get<std::filesystem::path>(swapped));
  return std::nullopt;
}

void remove_replaced_copies(const std::filesystem::path& executable) {
  const auto folder = executable.parent_path();
  UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) return;
  const int listing_fd = ::dup(dir.get());
  DIR* listing = listing_fd >= 0 ? ::fdopendir(listing_fd) : nullptr;
  if (listing == nullptr) {
    if (listing_fd >= 0) ::close(listing_fd);
    return;
  }
  const std::string staged = hidden_name(executable, kStagedMark);
  const std::string kept = hidden_name(executable, kKeptMark);
  std::vector<std::string> leftovers;
  while (const dirent* item = ::readdir(listing)) {
    const std::string_view name(item->d_name);
    if (!name.starts_with(staged) && !name.starts_with(kept)) continue;
    struct stat info {};
    if (::fstatat(dir.get(), item->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISREG(info.st_mode) && info.st_uid == ::geteuid()) leftovers.emplace_back(name);
  }
  ::closedir(listing);
  for (const auto& name : leftovers) ::unlinkat(dir.get(), name.c_str(), 0);
}

std::optional<std::string> start_detached(const std::filesystem::path& executable,
                                          const std::vector<std::string>& args) {
  std::vector<std::string> argv_storage;
  argv_storage.push_back(executable.string());
  argv_storage.insert(argv_storage.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& arg : argv_storage) argv.push_back(arg.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  if (posix_spawn_file_actions_init(&actions) != 0) return std::string("could not prepare the new copy's start");
  if (posix_spawnattr_init(&attributes) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return std::string("could not prepare the new copy's start");
  }
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // Only 0-2 go to the new copy: descriptors opened without close-on-exec
  // (libcurl's sockets among them) stay with this run.
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  pid_t pid = 0;
  const int error = posix_spawn(&pid, executable.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) return "start " + executable.string() + ": " + std::strerror(error);
  return std::nullopt;
}

}  // namespace vyk::platform
