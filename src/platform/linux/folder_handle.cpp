// Folder handles on Linux: one descriptor opened with O_DIRECTORY, and every
// operation through the *at() calls relative to it. Descending uses
// O_NOFOLLOW, so a link met on the way is deleted as an entry, never entered,
// and statx's mount id tells a folder where another file system is mounted.
#include "platform/folder_handle.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/linux/unique_fd.hpp"

#include <sys/sysmacros.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace vyk::platform {

struct FolderHandle::Native {
  explicit Native(int descriptor) : fd(descriptor) {}
  ~Native() { ::close(fd); }
  Native(const Native&) = delete;
  Native& operator=(const Native&) = delete;
  int fd;
};

namespace {

namespace fs = std::filesystem;

// Only a plain name directly inside the folder is acted on.
bool plain_name(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

FolderEntry::Kind kind_of(mode_t mode) {
  if (S_ISDIR(mode)) return FolderEntry::Kind::folder;
  if (S_ISREG(mode)) return FolderEntry::Kind::regular_file;
  return FolderEntry::Kind::other;
}

struct DirStream {
  explicit DirStream(DIR* stream) : dir(stream) {}
  ~DirStream() {
    if (dir != nullptr) ::closedir(dir);
  }
  DirStream(const DirStream&) = delete;
  DirStream& operator=(const DirStream&) = delete;
  DIR* dir;
};

// Which folder a descriptor holds and on which mount it lies.
struct Identity {
  dev_t device = 0;
  ino_t inode = 0;
  std::uint64_t mount = 0;  // the mount's id; 0 where the kernel does not tell

  bool same_mount(const Identity& other) const { return device == other.device && mount == other.mount; }
  bool same_folder(const Identity& other) const { return same_mount(other) && inode == other.inode; }
};

std::optional<Identity> identity_of(int fd) {
  struct statx info {};
  if (::statx(fd, "", AT_EMPTY_PATH, STATX_INO | STATX_TYPE | STATX_MNT_ID, &info) != 0) return std::nullopt;
  if (!S_ISDIR(info.stx_mode)) return std::nullopt;
  Identity identity;
  identity.device = makedev(info.stx_dev_major, info.stx_dev_minor);
  identity.inode = info.stx_ino;
  if ((info.stx_mask & STATX_MNT_ID) != 0) identity.mount = info.stx_mnt_id;
  return identity;
}

UniqueFd open_folder_at(int parent, const char* name) {
  return UniqueFd(::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// One folder on the way from the walk's top down to where it is now.
struct Level {
  std::string name;
  Identity identity;
  std::vector<std::string> folders;  // real folders met in its listing, not yet handled
};

// Deletes every entry of the open folder that is not a folder and keeps the
// names of its folders in `level` for later; the listing ends at the first
// entry that cannot be read.
void clear_files(int fd, Level& level, const std::function<void(const std::string&)>& failed) {
  // A descriptor of its own, which the stream takes over.
  const int listing_fd = ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing_fd < 0) return;
  DirStream stream(::fdopendir(listing_fd));
  if (stream.dir == nullptr) {
    ::close(listing_fd);
    return;
  }
  while (const dirent* item = ::readdir(stream.dir)) {
    const std::string_view name(item->d_name);
    if (name == "." || name == "..") continue;
    bool is_folder = item->d_type == DT_DIR;
    if (item->d_type == DT_UNKNOWN) {
      struct stat info {};
      if (::fstatat(fd, item->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
      is_folder = S_ISDIR(info.st_mode);
    }
    if (is_folder) {
      level.folders.emplace_back(name);
    } else if (::unlinkat(fd, item->d_name, 0) != 0) {
      failed(std::string(name));
    }
  }
}

fs::path path_of(const std::vector<Level>& levels, const std::string& last = {}) {
  fs::path path;
  for (const auto& level : levels) path /= level.name;
  if (!last.empty()) path /= last;
  return path;
}

// Deletes the folder `name` inside `parent` depth first without recursion:
// one descriptor open at a time (the way back up goes through "..", checked
// against the folder it must be), memory in proportion to the folders still
// to handle, and no folder of another mount ever entered or deleted.
bool remove_tree_at(int parent, const std::string& name, const TreeRemoval& report) {
  const auto top = identity_of(parent);
  UniqueFd current = open_folder_at(parent, name.c_str());
  if (!current) return ::unlinkat(parent, name.c_str(), AT_REMOVEDIR) == 0;
  auto identity = identity_of(current.get());
  if (!top || !identity) return false;
  if (!identity->same_mount(*top)) {
    report.other_file_system(name);
    return false;
  }
  std::vector<Level> levels;
  levels.push_back({name, *identity, {}});
  auto failed_here = [&](const std::string& entry) { report.failed(path_of(levels, entry)); };
  clear_files(current.get(), levels.back(), failed_here);
  for (;;) {
    Level& level = levels.back();
    if (!level.folders.empty()) {
      const std::string child = std::move(level.folders.back());
      level.folders.pop_back();
      UniqueFd opened = open_folder_at(current.get(), child.c_str());
      const auto child_identity = opened ? identity_of(opened.get()) : std::nullopt;
      if (child_identity && !child_identity->same_mount(*top)) {
        report.other_file_system(path_of(levels, child));
        continue;
      }
      if (!child_identity) {
        if (::unlinkat(current.get(), child.c_str(), AT_REMOVEDIR) != 0) failed_here(child);
        continue;
      }
      current = std::move(opened);
      levels.push_back({child, *child_identity, {}});
      clear_files(current.get(), levels.back(), failed_here);
      continue;
    }
    if (levels.size() == 1) {
      current.reset();
      return ::unlinkat(parent, name.c_str(), AT_REMOVEDIR) == 0;
    }
    // Back up one level, only into the very folder that was left.
    UniqueFd up = open_folder_at(current.get(), "..");
    const auto up_identity = up ? identity_of(up.get()) : std::nullopt;
    if (!up_identity || !up_identity->same_folder(levels[levels.size() - 2].identity)) return false;
    const std::string done = std::move(level.name);
    levels.pop_back();
    current = std::move(up);
    if (::unlinkat(current.get(), done.c_str(), AT_REMOVEDIR) != 0) failed_here(done);
  }
}

}  // namespace

FolderHandle::FolderHandle(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    missing_ = errno == ENOENT;
    error_ = std::strerror(errno);
    return;
  }
  native_ = std::make_unique<Native>(fd);
}

FolderHandle::~FolderHandle() = default;

bool FolderHandle::is_open() const {
  return native_ != nullptr;
}

FolderEntry FolderHandle::entry(const std::string& name) const {
  FolderEntry entry;
  if (!native_ || !plain_name(name)) return entry;
  struct stat own {};
  if (::fstatat(native_->fd, name.c_str(), &own, AT_SYMLINK_NOFOLLOW) != 0) return entry;
  entry.is_link = S_ISLNK(own.st_mode);
  if (!entry.is_link) {
    entry.kind = kind_of(own.st_mode);
    return entry;
  }
  struct stat target {};
  if (::fstatat(native_->fd, name.c_str(), &target, 0) == 0) entry.kind = kind_of(target.st_mode);
  return entry;
}

Result<void> FolderHandle::remove_entry(const std::string& name) const {
  if (!native_) return Error(std::strerror(EBADF));
  if (!plain_name(name)) return Error(std::strerror(EINVAL));
  if (::unlinkat(native_->fd, name.c_str(), 0) != 0) return Error(std::strerror(errno));
  return {};
}

bool FolderHandle::remove_tree(const std::string& name, const TreeRemoval& report) const {
  if (!native_ || !plain_name(name)) return false;
  return remove_tree_at(native_->fd, name, report);
}

}  // namespace vyk::platform
