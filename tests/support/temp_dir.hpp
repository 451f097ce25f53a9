// A fresh folder under the system's temporary folder, removed again with
// everything in it at the end of the test. Not thread-safe: one per test.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace vyk::testing {

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vyk-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) path_ = std::filesystem::path(pattern);
  }
  ~TempDir() {
    namespace fs = std::filesystem;
    std::error_code ignored;
    if (path_.empty()) return;
    // Restore access to anything a test locked down, then remove it all.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
    for (auto it = fs::recursive_directory_iterator(path_, ignored); it != fs::recursive_directory_iterator();
         it.increment(ignored)) {
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
    fs::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // Writes `bytes` to the relative path, creating folders on the way.
  std::filesystem::path write(const std::filesystem::path& relative, const std::string& bytes) const {
    auto full = path_ / relative;
    std::filesystem::create_directories(full.parent_path());
    std::ofstream(full, std::ios::binary) << bytes;
    return full;
  }

  // Writes a shell script and makes it executable.
  std::filesystem::path write_script(const std::filesystem::path& relative, const std::string& body) const {
    auto full = write(relative, "#!/bin/sh\n" + body);
    std::filesystem::permissions(full, std::filesystem::perms::owner_all);
    return full;
  }

 private:
  std::filesystem::path path_;
};

}  // namespace vyk::testing
