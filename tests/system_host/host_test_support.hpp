// Helpers for the host reader tests: the fixture root, a temporary folder
// for fake tools, and a capture of log lines.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include "lib/logging.hpp"

namespace vyk::host_testing {

inline std::filesystem::path fixture_root() {
  // `VYK_TEST_FIXTURES` comes from the build. The host tests pass this `rig_a` folder to the
  // readers as the root to look under, as `read_interface_counters` does in the network test.
  return std::filesystem::path(VYK_TEST_FIXTURES) / "system_host/rig_a";
}

class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vyk-host-test-XXXXXX").string();
    // `mkdtemp` replaces the trailing XXXXXX in `pattern` in place, so `pattern` names the created
    // folder afterwards. If it fails, `path_` stays empty and the destructor removes nothing.
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~ScratchDir() {
    std::error_code ignored;
    // The `error_code` overload keeps removal failures from throwing out of the destructor.
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

  std::filesystem::path write(const std::filesystem::path& relative, const std::string& text) const {
    auto full = path_ / relative;
    std::filesystem::create_directories(full.parent_path());
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // file is complete when its path is returned.
    std::ofstream(full, std::ios::binary) << text;
    return full;
  }

  std::filesystem::path write_script(const std::filesystem::path& relative, const std::string& body) const {
    auto full = write(relative, "#!/bin/sh\n" + body);
    // `owner_all` replaces the mode with read, write and execute for the owner only, which lets
    // the test run the script as a program.
    std::filesystem::permissions(full, std::filesystem::perms::owner_all);
    return full;
  }

 private:
  std::filesystem::path path_;
};

// Captures every log line (all levels) while alive.
class LogCapture {
 public:
  LogCapture() {
    log::configure(*log::Filter::parse("trace"), false);
    log::set_sink([this](std::string_view line) {
      std::lock_guard lock(mutex_);
      lines_.emplace_back(line);
    });
  }
  ~LogCapture() {
    log::set_sink(nullptr);
    // Detaching the sink first means no line arrives at this object once it is gone. The filter
    // then returns to its default.
    log::configure(log::Filter(), false);
  }

  std::vector<std::string> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }

  bool contains(std::string_view part) const {
    // Scans a copy taken under the lock, so the sink can keep appending while the search runs.
    for (const auto& line : lines()) {
      if (line.find(part) != std::string::npos) return true;
    }
    return false;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

}  // namespace vyk::host_testing
