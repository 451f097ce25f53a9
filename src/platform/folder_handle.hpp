// An open handle to one folder, for work on the entries directly inside it.
// Every operation acts relative to the handle, so a folder that is renamed or
// replaced by a link after opening never redirects it, and no operation
// deletes through a link: a link is removed itself, never what it points to.
//
// Not thread-safe: one handle per thread. The handle closes on destruction.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "util/result.hpp"

namespace vyk::platform {

// What a name inside the folder is.
struct FolderEntry {
  enum class Kind { missing, folder, regular_file, other };
  Kind kind = Kind::missing;  // what it is, or what it leads to when it is a link
  bool is_link = false;       // the entry itself is a symbolic link (or a junction)
};

// What a tree removal tells about what it leaves.
struct TreeRemoval {
  // An entry below the tree's top that could not be deleted.
  std::function<void(const std::filesystem::path&)> failed;
  // A folder where another file system is mounted (the top included): it is
  // neither entered nor deleted.
  std::function<void(const std::filesystem::path&)> other_file_system;
};

class FolderHandle {
 public:
  // Opens `folder` (links on the way to it are followed, as for any path).
  // Check `is_open()`; `error()` tells why it failed.
  explicit FolderHandle(const std::filesystem::path& folder);
  ~FolderHandle();
  FolderHandle(const FolderHandle&) = delete;
  FolderHandle& operator=(const FolderHandle&) = delete;

  bool is_open() const;
  // The system error's text when opening failed; empty otherwise.
  const std::string& error() const { return error_; }
  // Whether opening failed because the folder does not exist.
  bool missing() const { return missing_; }

  FolderEntry entry(const std::string& name) const;

  // Deletes the entry `name` when it is not a folder (a file, or a link of
  // any kind). The system error's text on failure.
  Result<void> remove_entry(const std::string& name) const;

  // Deletes the folder `name` with everything in it as far as it can,
  // descending only into real folders of this folder's own file system and
  // deleting links and files as entries. Reports through `report` paths
  // relative to this folder. True when `name` is gone. Memory and time grow
  // with the size of the tree, not with the square of its depth.
  bool remove_tree(const std::string& name, const TreeRemoval& report) const;

 private:
  struct Native;  // the system's handle
  std::unique_ptr<Native> native_;
  bool missing_ = false;
  std::string error_;
};

}  // namespace vyk::platform
