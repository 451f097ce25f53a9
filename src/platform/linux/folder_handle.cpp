// Folder handles on Linux: one descriptor opened with O_DIRECTORY, and every
// operation through the *at() calls relative to it. Descending uses
// O_NOFOLLOW, so a link met on the way is deleted as an entry, never entered.
#include "platform/folder_handle.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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

struct Listed {
  std::string name;
  bool is_folder;  // a real folder, not a link to one
};

// The entries of an open folder; the listing ends at the first entry that
// cannot be read.
std::vector<Listed> list_entries(DIR* dir) {
  std::vector<Listed> entries;
  const int fd = ::dirfd(dir);
  while (const dirent* item = ::readdir(dir)) {
    std::string name(item->d_name);
    if (name == "." || name == "..") continue;
    bool is_folder = item->d_type == DT_DIR;
    if (item->d_type == DT_UNKNOWN) {
      struct stat info {};
      if (::fstatat(fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
      is_folder = S_ISDIR(info.st_mode);
    }
    entries.push_back({std::move(name), is_folder});
  }
  return entries;
}

bool remove_tree_at(int parent, const std::string& name, const fs::path& relative,
                    const std::function<void(const fs::path&)>& failed) {
  const int fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) {
    DirStream stream(::fdopendir(fd));
    if (stream.dir == nullptr) {
      ::close(fd);
    } else {
      for (const auto& entry : list_entries(stream.dir)) {
        const fs::path path = relative / entry.name;
        const bool removed =
            entry.is_folder ? remove_tree_at(fd, entry.name, path, failed) : ::unlinkat(fd, entry.name.c_str(), 0) == 0;
        if (!removed) failed(path);
      }
    }
  }
  return ::unlinkat(parent, name.c_str(), AT_REMOVEDIR) == 0;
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

std::optional<std::string> FolderHandle::remove_entry(const std::string& name) const {
  if (!native_) return std::string(std::strerror(EBADF));
  if (!plain_name(name)) return std::string(std::strerror(EINVAL));
  if (::unlinkat(native_->fd, name.c_str(), 0) != 0) return std::string(std::strerror(errno));
  return std::nullopt;
}

bool FolderHandle::remove_tree(const std::string& name, const std::function<void(const fs::path&)>& failed) const {
  if (!native_ || !plain_name(name)) return false;
  return remove_tree_at(native_->fd, name, fs::path(name), failed);
}

}  // namespace vyk::platform
