/*
 * Moves a file aside under the first free name among path.bad, path.bad.1 and so on up to
 * kMaxKeptCopies, never replacing an earlier kept copy. The rename error decides the result: kept,
 * nothing there, or an error text.
 */
#include "platform/keep_aside.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <system_error>

namespace vyk::platform {
namespace {

// Renames without replacing what is at `to`; 0 or errno.
int rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  // RENAME_NOREPLACE makes the existence check and the rename one atomic step; EINVAL or ENOSYS
  // means the file system or kernel lacks it.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // A file system without the flag: look first (a race only with ourselves).
  struct stat info {};
  if (::lstat(to.c_str(), &info) == 0) return EEXIST;
  return std::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

}  // namespace

KeptFile keep_as_bad(const std::filesystem::path& path) {
  KeptFile kept;
  int error = 0;
  // For "x", the names tried are "x.bad", then "x.bad.1", "x.bad.2", and so on, for kMaxKeptCopies
  // + 1 names in all.
  for (int number = 0; number <= kMaxKeptCopies; ++number) {
    kept.bad_path = path;
    kept.bad_path += number == 0 ? std::string(".bad") : ".bad." + std::to_string(number);
    error = rename_no_replace(path, kept.bad_path);
    // Any result other than an existing name, success included, ends the search.
    if (error != EEXIST) break;
  }
  if (error == 0) {
    kept.status = KeptFile::Status::kept;
  } else if (error == ENOENT || error == ENOTDIR) {
    kept.status = KeptFile::Status::nothing_there;
  } else {
    // EEXIST here means every name up to kMaxKeptCopies was taken.
    kept.error = error == EEXIST ? "too many kept copies" : std::system_category().message(error);
  }
  return kept;
}

}  // namespace vyk::platform
