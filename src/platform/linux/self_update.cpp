/*
 * Replaces the running program on disk and starts the new copy. A new build is written to a hidden
 * staged file beside the executable through create, append and finish; swap_in_executable then
 * hard-links the old program to a kept name and renames the staged file over the executable, and
 * restore_executable renames the kept file back. remove_replaced_copies deletes this user's
 * leftover staged, kept and started files but spares kept files that a rollback file names.
 * start_detached launches the new copy in its own session, optionally passing the single-instance
 * lock as descriptor 3.
 */
#include "platform/self_update.hpp"
#include "platform/linux/posix_io.hpp"
#include "platform/linux/unique_fd.hpp"
#include "platform/linux/update_names.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace vyk::platform {

std::optional<std::filesystem::path> own_executable() {
  std::error_code error;
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  // The kernel's " (deleted)" suffix means the running file no longer has that name, so no path is
  // returned.
  if (error || path.empty() || path.string().ends_with(" (deleted)")) return std::nullopt;
  return path;
}

// Gives an empty result when the executable can be replaced in place. lstat makes a symlink fail
// the regular-file test, and the folder needs write and search access because the swap creates and
// renames entries in it.
Result<void> replacement_blocked(const std::filesystem::path& executable) {
  struct stat info {};
  if (::lstat(executable.c_str(), &info) != 0) return Error(os_error("stat " + executable.string()));
  if (!S_ISREG(info.st_mode)) return Error(executable.string() + " is not a regular file");
  if (::access(executable.c_str(), W_OK) != 0) return Error(os_error(executable.string() + " is not writable"));
  const auto folder = executable.parent_path();
  if (::access(folder.c_str(), W_OK | X_OK) != 0) return Error(os_error(folder.string() + " is not writable"));
  return {};
}

struct StagedFile::Handle {
  UniqueFd file;
  mode_t mode = 0;  // the program's permissions, given when finished
};

StagedFile::StagedFile(std::filesystem::path executable, std::filesystem::path path, std::unique_ptr<Handle> handle)
    : executable_(std::move(executable)), path_(std::move(path)), handle_(std::move(handle)) {}

// The source is marked kept so that its destructor leaves alone the file this object now owns.
StagedFile::StagedFile(StagedFile&& other) noexcept
    : executable_(std::move(other.executable_)),
      path_(std::move(other.path_)),
      handle_(std::move(other.handle_)),
      kept_(std::exchange(other.kept_, true)) {}

// The descriptor is closed before the name is removed, so a staged file that was not kept does not
// outlive its object.
StagedFile::~StagedFile() {
  handle_.reset();
  if (!kept_) ::unlink(path_.c_str());
}

Result<StagedFile> StagedFile::create(const std::filesystem::path& executable) {
  struct stat info {};
  if (::stat(executable.c_str(), &info) != 0) return Error(os_error("stat " + executable.string()));
  const auto folder = executable.parent_path();
  // The staged file sits in the executable's own folder, so the later rename stays on one
  // filesystem and replaces the name in one step; mkostemp fills the six X's with a unique suffix.
  std::string temp = (folder / hidden_name(executable, kStagedMark)).string() + "XXXXXX";
  auto handle = std::make_unique<Handle>();
  handle->file = UniqueFd(::mkostemp(temp.data(), O_CLOEXEC));  // exclusive, mode 0600
  if (handle->file.get() < 0) return Error(os_error("create a file in " + folder.string()));
  // Keeps the program's rwx bits, drops setuid, setgid and sticky, and always gives the owner rwx:
  // 0755 stays 0755, 04755 becomes 0755, and 0644 becomes 0744.
  handle->mode = (info.st_mode & 0777) | S_IRWXU;
  return StagedFile(executable, temp, std::move(handle));
}

Result<void> StagedFile::append(std::string_view bytes) {
  if (!handle_ || handle_->file.get() < 0) return Error(path_.string() + " is already finished");
  if (write_all(handle_->file.get(), bytes) != 0) return Error(os_error("write " + path_.string()));
  return {};
}

// The mode is set, then fsync, then close, so content and permissions are on disk before any swap;
// a close error is reported because deferred write errors can surface there.
Result<void> StagedFile::finish() {
  if (!handle_ || handle_->file.get() < 0) return Error(path_.string() + " is already finished");
  if (::fchmod(handle_->file.get(), handle_->mode) != 0) return Error(os_error("chmod " + path_.string()));
  if (::fsync(handle_->file.get()) != 0) return Error(os_error("sync " + path_.string()));
  if (handle_->file.close_now() != 0) return Error(os_error("close " + path_.string()));
  return {};
}

Result<std::filesystem::path> swap_in_executable(const std::filesystem::path& staged,
                                                 const std::filesystem::path& executable) {
  const auto kept = update_file(executable, kKeptMark, std::to_string(static_cast<long>(::getpid())));
  ::unlink(kept.c_str());  // a leftover of an earlier run of this very process id
  // link fails on an existing target, and the unlink above clears it; once linked, the old program
  // has two names, so the rename below cannot lose it.
  if (::link(executable.c_str(), kept.c_str()) != 0) return Error(os_error("keep " + executable.string()));
  // If the rename fails, the extra link is dropped and the executable stays as it was.
  if (::rename(staged.c_str(), executable.c_str()) != 0) {
    Error reason(os_error("rename " + staged.string()));
    ::unlink(kept.c_str());
    return reason;
  }
  sync_folder(executable.parent_path());
  return kept;
}

Result<void> restore_executable(const std::filesystem::path& kept, const std::filesystem::path& executable) {
  // The rename replaces the running file's name at once; a program running
  // from it keeps its own image.
  if (::rename(kept.c_str(), executable.c_str()) != 0) return Error(os_error("restore " + executable.string()));
  // After the rename the kept name is gone, and the staged content that stood at the executable's
  // name has no name left.
  sync_folder(executable.parent_path());
  return {};
}

bool own_regular_file(const std::filesystem::path& path) {
  struct stat info {};
  // lstat makes a symlink fail; the owner must be the effective user.
  return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid();
}

void discard_file(const std::filesystem::path& path) {
  ::unlink(path.c_str());
}

// Returns false when the folder cannot be opened or listed, or when a chosen file fails to unlink
// for any reason other than already being gone.
bool remove_replaced_copies(const std::filesystem::path& executable) {
  const auto folder = executable.parent_path();
  UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) return false;
  // fdopendir takes ownership of its descriptor and closedir closes it, so a duplicate is listed
  // while dir stays open for fstatat and unlinkat.
  const int listing_fd = ::dup(dir.get());
  DIR* listing = listing_fd >= 0 ? ::fdopendir(listing_fd) : nullptr;
  if (listing == nullptr) {
    if (listing_fd >= 0) ::close(listing_fd);
    return false;
  }
  const std::string staged = hidden_name(executable, kStagedMark);
  const std::string kept = hidden_name(executable, kKeptMark);
  const std::string started = hidden_name(executable, kStartedMark);
  const std::string rollback = hidden_name(executable, kRollbackMark);
  std::vector<std::string> leftovers;
  std::vector<std::string> taken_back;  // their kept files stay for a start to put back
  while (const dirent* item = ::readdir(listing)) {
    const std::string_view name(item->d_name);
    // The part of a rollback file's name after its mark is the suffix of a kept file to spare.
    if (name.starts_with(rollback)) taken_back.emplace_back(name.substr(rollback.size()));
    if (!name.starts_with(staged) && !name.starts_with(kept) && !name.starts_with(started)) continue;
    struct stat info {};
    // AT_SYMLINK_NOFOLLOW keeps a symlink from passing as its target; only regular files owned by
    // this user are collected.
    if (::fstatat(dir.get(), item->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISREG(info.st_mode) && info.st_uid == ::geteuid()) leftovers.emplace_back(name);
  }
  ::closedir(listing);
  // With a rollback entry ending in X, the kept file ending in X is taken off the list and stays.
  std::erase_if(leftovers, [&](const std::string& name) {
    return name.starts_with(kept) &&
           std::find(taken_back.begin(), taken_back.end(), name.substr(kept.size())) != taken_back.end();
  });
  bool all_gone = true;
  for (const auto& name : leftovers) {
    // ENOENT means the file is already gone, and that counts as success.
    if (::unlinkat(dir.get(), name.c_str(), 0) != 0 && errno != ENOENT) all_gone = false;
  }
  return all_gone;
}

struct DetachedProcess::Handle {
  pid_t pid = 0;
  bool ended = false;
  int status = 0;
};

DetachedProcess::DetachedProcess(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}
DetachedProcess::DetachedProcess(DetachedProcess&& other) noexcept = default;
DetachedProcess& DetachedProcess::operator=(DetachedProcess&& other) noexcept = default;
DetachedProcess::~DetachedProcess() = default;

// Polls with WNOHANG. Once the child is reaped, its status is cached and ended stays true, since a
// pid cannot be waited on twice; ECHILD also counts as ended, and a moved-from object reports
// ended.
bool DetachedProcess::has_ended() {
  if (!handle_ || handle_->ended) return true;
  const pid_t done = ::waitpid(handle_->pid, &handle_->status, WNOHANG);
  if (done == handle_->pid || (done < 0 && errno == ECHILD)) handle_->ended = true;
  return handle_->ended;
}

// Reads only the status that has_ended cached: true for exit code 0 or death by SIGTERM, SIGINT or
// SIGHUP, so a SIGKILL from stop counts as false.
bool DetachedProcess::ended_as_asked() const {
  if (!handle_ || !handle_->ended) return false;
  const int status = handle_->status;
  if (WIFEXITED(status)) return WEXITSTATUS(status) == 0;
  return WIFSIGNALED(status) &&
         (WTERMSIG(status) == SIGTERM || WTERMSIG(status) == SIGINT || WTERMSIG(status) == SIGHUP);
}

// After the kill, it checks every 5 ms: a 100 ms deadline gives about 20 checks before it returns
// false with the child unreaped.
bool DetachedProcess::stop(std::chrono::milliseconds deadline) {
  if (has_ended()) return true;
  // The program leads a session of its own: its whole process group goes,
  // the web view's helper processes with it. A process stuck in the kernel
  // may not go at once: the wait has a limit.
  ::kill(-handle_->pid, SIGKILL);
  const auto until = std::chrono::steady_clock::now() + deadline;
  while (!has_ended()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

Result<DetachedProcess> start_detached(const std::filesystem::path& executable, const std::vector<std::string>& args,
                                       const InstanceServer* claim) {
  std::vector<std::string> argv_storage;
  argv_storage.push_back(executable.string());
  argv_storage.insert(argv_storage.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& arg : argv_storage) argv.push_back(arg.data());
  argv.push_back(nullptr);

  // The claim's lock goes to the new copy as descriptor 3, named to it in
  // its environment alone.
  constexpr int kClaimDescriptor = STDERR_FILENO + 1;
  UniqueFd claim_copy;
  std::vector<std::string> environment_storage;
  std::vector<char*> environment;
  const std::string variable = std::string(kClaimHandOverVariable) + "=";
  // Any hand-over variable inherited from this process's own start is dropped, so the child sees
  // one only when a claim goes with it.
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (!std::string_view(*entry).starts_with(variable)) environment_storage.emplace_back(*entry);
  }
  if (claim != nullptr && claim->inheritable_claim() >= 0) {
    // A copy numbered apart from 3, so the dup in the child always clears
    // close-on-exec.
    claim_copy = UniqueFd(::fcntl(claim->inheritable_claim(), F_DUPFD_CLOEXEC, kClaimDescriptor + 1));
    if (!claim_copy) return Error(os_error("hand the single-instance claim on"));
    environment_storage.push_back(variable + std::to_string(kClaimDescriptor));
  }
  for (auto& entry : environment_storage) environment.push_back(entry.data());
  environment.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  if (posix_spawn_file_actions_init(&actions) != 0) return Error("could not prepare the new copy's start");
  if (posix_spawnattr_init(&attributes) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return Error("could not prepare the new copy's start");
  }
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // In the child, descriptors from 3 up are closed, or from 4 up when 3 carries the claim.
  int first_closed = STDERR_FILENO + 1;
  if (claim_copy) {
    posix_spawn_file_actions_adddup2(&actions, claim_copy.get(), kClaimDescriptor);
    first_closed = kClaimDescriptor + 1;
  }
  // Only these go to the new copy: descriptors opened without close-on-exec
  // (libcurl's sockets among them) stay with this run.
  posix_spawn_file_actions_addclosefrom_np(&actions, first_closed);
  // SETSID makes the child lead a new session and process group whose id equals its pid, which is
  // what stop's kill(-pid) targets.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  pid_t pid = 0;
  const int error = spawn_unless_busy(
      [&] { return posix_spawn(&pid, executable.c_str(), &actions, &attributes, argv.data(), environment.data()); });
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns its error number rather than setting errno.
  if (error != 0) return Error("start " + executable.string() + ": " + std::strerror(error));
  auto handle = std::make_unique<DetachedProcess::Handle>();
  handle->pid = pid;
  return DetachedProcess(std::move(handle));
}

}  // namespace vyk::platform
