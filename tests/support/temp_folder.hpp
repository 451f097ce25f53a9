// A fresh temporary folder for one test, removed afterwards.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

namespace vyk::testing {

class TempFolder {
 public:
  TempFolder() {
    // mkdtemp replaces the six X's in place and creates the folder, so the pattern has to be a
    // writable buffer.
    std::string pattern = (std::filesystem::temp_directory_path() / "vyk-shell-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempFolder() {
    std::error_code ignored;
    // Resets the top folder to full owner access so that remove_all can enter it.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace vyk::testing
