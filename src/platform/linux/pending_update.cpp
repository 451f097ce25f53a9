// The hold is an exclusive flock on the marker itself: it lasts while the
// old copy's descriptor is open (its end, a kill included, lets it go), also
// once the marker was renamed into the rollback record, and unlinking the
// locked marker is fine. unlink and rename take a name once, so the
// marker's removal decides between a confirmation and a taking back.
#include "platform/pending_update.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <utility>

#include "platform/linux/posix_io.hpp"
#include "platform/linux/unique_fd.hpp"
#include "platform/linux/update_names.hpp"
#include "platform/self_update.hpp"

namespace vyk::platform {

struct PendingUpdate::Handle {
  std::filesystem::path marker;
  std::filesystem::path record;
  std::filesystem::path rollback;
  UniqueFd hold;
};

PendingUpdate::PendingUpdate(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}
PendingUpdate::PendingUpdate(PendingUpdate&& other) noexcept = default;

PendingUpdate::~PendingUpdate() {
  if (!handle_) return;
  ::unlink(handle_->marker.c_str());
  ::unlink(handle_->record.c_str());
}

Result<PendingUpdate> PendingUpdate::create(const std::filesystem::path& executable) {
  const std::string owner = std::to_string(static_cast<long>(::getpid()));
  auto handle = std::make_unique<Handle>();
  handle->marker = update_file(executable, kPendingMark, owner);
  handle->record = update_file(executable, kStartedMark, owner);
  handle->rollback = update_file(executable, kRollbackMark, owner);
  // A rollback record of this process id beside a kept file is this run's
  // own, of an earlier update whose old file could not be put back: that
  // file stays for the next start, and nothing more is installed over it.
  if (own_regular_file(update_file(executable, kKeptMark, owner)) && own_regular_file(handle->rollback)) {
    return Error("an earlier update could not be put back: " + update_file(executable, kKeptMark, owner).string() +
                 " is still kept");
  }
  ::unlink(handle->rollback.c_str());  // a leftover of an earlier run of this very process id
  handle->hold =
      UniqueFd(::open(handle->marker.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, S_IRUSR | S_IWUSR));
  if (!handle->hold) return Error(os_error("create " + handle->marker.string()));
  if (::flock(handle->hold.get(), LOCK_EX | LOCK_NB) != 0) {
    Error reason(os_error("lock " + handle->marker.string()));
    ::unlink(handle->marker.c_str());
    return reason;
  }
  return PendingUpdate(std::move(handle));
}

bool PendingUpdate::confirmed() const {
  struct stat info {};
  return ::lstat(handle_->marker.c_str(), &info) != 0 && errno == ENOENT;
}

bool PendingUpdate::take_back(std::chrono::milliseconds) {
  if (::rename(handle_->marker.c_str(), handle_->rollback.c_str()) != 0) return errno != ENOENT;
  sync_folder(handle_->marker.parent_path());
  return true;
}

void PendingUpdate::rolled_back() {
  ::unlink(handle_->rollback.c_str());
  sync_folder(handle_->rollback.parent_path());
}

UpdateOnTrial::UpdateOnTrial(std::filesystem::path executable, std::string owner, bool taken_back)
    : executable_(std::move(executable)), owner_(std::move(owner)), taken_back_(taken_back) {}

std::vector<UpdateOnTrial> UpdateOnTrial::find(const std::filesystem::path& executable) {
  std::vector<UpdateOnTrial> found;
  DIR* listing = ::opendir(executable.parent_path().c_str());
  if (listing == nullptr) return found;
  const std::string pending = hidden_name(executable, kPendingMark);
  const std::string rollback = hidden_name(executable, kRollbackMark);
  while (const dirent* item = ::readdir(listing)) {
    const std::string_view name(item->d_name);
    const bool taken_back = name.starts_with(rollback) && name.size() > rollback.size();
    if (!taken_back && (!name.starts_with(pending) || name.size() == pending.size())) continue;
    struct stat info {};
    if (::fstatat(::dirfd(listing), item->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) continue;
    const std::size_t prefix = taken_back ? rollback.size() : pending.size();
    found.push_back(UpdateOnTrial(executable, std::string(name.substr(prefix)), taken_back));
  }
  ::closedir(listing);
  return found;
}

Result<bool> UpdateOnTrial::record_start() {
  const auto record = update_file(executable_, kStartedMark, owner_);
  const std::string own_id = std::to_string(static_cast<long>(::getpid()));
  UniqueFd file(::open(record.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, S_IRUSR | S_IWUSR));
  if (file) {
    (void)write_all(file.get(), own_id);  // an empty record only reads as another start's
    return true;
  }
  if (errno != EEXIST) return Error(os_error("create " + record.string()));
  file = UniqueFd(::open(record.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  char recorded[32];
  const ssize_t size = file ? ::read(file.get(), recorded, sizeof recorded) : -1;
  return size > 0 && std::string_view(recorded, static_cast<std::size_t>(size)) == own_id;
}

bool UpdateOnTrial::old_copy_waiting() const {
  const auto marker = update_file(executable_, taken_back_ ? kRollbackMark : kPendingMark, owner_);
  UniqueFd file(::open(marker.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (!file) return false;
  return ::flock(file.get(), LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
}

std::filesystem::path UpdateOnTrial::kept_path() const {
  return update_file(executable_, kKeptMark, owner_);
}

UpdateOnTrial::KeptFile UpdateOnTrial::kept_file() const {
  const auto kept = kept_path();
  struct stat info {};
  if (::lstat(kept.c_str(), &info) != 0) return KeptFile::none;
  return own_regular_file(kept) ? KeptFile::own : KeptFile::foreign;
}

Result<void> UpdateOnTrial::put_old_version_back() {
  if (kept_file() != KeptFile::own) return Error(kept_path().string() + " is not a file of this user's");
  return restore_executable(kept_path(), executable_);
}

bool UpdateOnTrial::confirm(std::chrono::milliseconds) {
  ::unlink(update_file(executable_, kStartedMark, owner_).c_str());
  return ::unlink(update_file(executable_, kPendingMark, owner_).c_str()) == 0;
}

bool UpdateOnTrial::remove_old_file() {
  if (kept_file() != KeptFile::own) return true;
  return ::unlink(kept_path().c_str()) == 0 || errno == ENOENT;
}

void UpdateOnTrial::discard() {
  ::unlink(update_file(executable_, taken_back_ ? kRollbackMark : kPendingMark, owner_).c_str());
  ::unlink(update_file(executable_, kStartedMark, owner_).c_str());
}

}  // namespace vyk::platform
