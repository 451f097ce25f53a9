/*
 * Decides whether a path is owned by this user or root and cannot be written by group or others.
 */
#include "platform/private_path.hpp"

#include <sys/stat.h>
#include <unistd.h>

namespace vyk::platform {

bool is_private_to_user(const std::filesystem::path& path) {
  struct stat info {};
  // lstat judges a symlink itself, not its target.
  if (::lstat(path.c_str(), &info) != 0) return false;
  const bool owned = info.st_uid == ::geteuid() || info.st_uid == 0;
  return owned && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

}  // namespace vyk::platform
