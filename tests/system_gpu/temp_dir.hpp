// A fresh folder under the system's temporary folder, removed again with its
// contents at the end of the test.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace vyk::testing {

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vyk-gpu-test-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data()) != nullptr ? std::filesystem::path(pattern) : std::filesystem::path();
  }
  ~TempDir() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // Writes `text` to the relative path, creating folders on the way.
  std::filesystem::path write(const std::filesystem::path& relative, const std::string& text) const {
    auto full = path_ / relative;
    std::filesystem::create_directories(full.parent_path());
    std::ofstream(full, std::ios::binary) << text;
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
