#include "platform/keep_aside.hpp"

#include <cerrno>
#include <cstdio>
#include <system_error>

namespace vyk::platform {

KeptFile keep_as_bad(const std::filesystem::path& path) {
  KeptFile kept;
  kept.bad_path = path;
  kept.bad_path += ".bad";
  if (std::rename(path.c_str(), kept.bad_path.c_str()) == 0) {
    kept.status = KeptFile::Status::kept;
    return kept;
  }
  int error = errno;
  if (error == ENOENT || error == ENOTDIR) {
    kept.status = KeptFile::Status::nothing_there;
    return kept;
  }
  kept.error = std::system_category().message(error);
  return kept;
}

}  // namespace vyk::platform
