// Keeping a stored file that could not be used: it is renamed to
// "{name}.bad" (numbered when that is taken) in the same folder before the store writes a new one, so what
// it held can still be recovered by hand. Thread-safe; callers serialise
// their own file's writes.
#pragma once

#include <filesystem>
#include <string>

namespace vyk::platform {

inline constexpr int kMaxKeptCopies = 99;

struct KeptFile {
  enum class Status { kept, nothing_there, failed };
  Status status = Status::failed;
  std::filesystem::path bad_path;  // "{path}.bad" or "{path}.bad.{n}"
  std::string error;               // the operating system's text, when failed
};

// Renames `path` to "{path}.bad", or, when earlier kept copies are there,
// to the first free "{path}.bad.1" ... "{path}.bad.99": an earlier copy is
// never replaced. A path that no longer exists is `nothing_there`.
KeptFile keep_as_bad(const std::filesystem::path& path);

}  // namespace vyk::platform
