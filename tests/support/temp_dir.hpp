// A fresh folder under the system's temporary folder, removed again with
// everything in it at the end of the test. Not thread-safe: one per test.
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <system_error>
#include <vector>

namespace vyk::testing {

class TempDir {
 public:
  // A new folder with a random name: creating it fails when the name is
  // taken, so no two tests share one.
  TempDir() {
    std::error_code error;
    const auto base = std::filesystem::temp_directory_path(error);
    std::random_device random;
    for (int attempt = 0; attempt < 100 && path_.empty() && !error; ++attempt) {
      auto candidate = base / ("vyk-test-" + std::to_string(random()));
      if (std::filesystem::create_directory(candidate, error)) path_ = candidate;
    }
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

  // The names directly in the folder, sorted.
  std::vector<std::string> names() const {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(path_)) {
      found.push_back(entry.path().filename().string());
    }
    std::sort(found.begin(), found.end());
    return found;
  }

#ifndef _WIN32
  // Writes a shell script and makes it executable (the tests of the POSIX
  // process layer; elsewhere outside tools are support/fake_tool.hpp).
  std::filesystem::path write_script(const std::filesystem::path& relative, const std::string& body) const {
    auto full = write(relative, "#!/bin/sh\n" + body);
    std::filesystem::permissions(full, std::filesystem::perms::owner_all);
    return full;
  }
#endif

 private:
  std::filesystem::path path_;
};

}  // namespace vyk::testing
