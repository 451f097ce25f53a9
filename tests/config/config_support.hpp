// Helpers for the configuration tests: whole-file reads, environment
// variables and working folder restored at the end of a test, captured log
// lines at the default level. The temporary folder is support/temp_dir.hpp.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "log/logging.hpp"
#include "support/files.hpp"

namespace vyk::config::testing {

namespace fs = std::filesystem;

using vyk::testing::read_bytes;

// Sets or clears variables for one test and restores their earlier values.
class ScopedEnv {
 public:
  ScopedEnv() = default;
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  ~ScopedEnv() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) {
        ::setenv(it->first.c_str(), it->second->c_str(), 1);
      } else {
        ::unsetenv(it->first.c_str());
      }
    }
  }
  void set(const std::string& name, const std::string& value) {
    remember(name);
    ::setenv(name.c_str(), value.c_str(), 1);
  }
  void unset(const std::string& name) {
    remember(name);
    ::unsetenv(name.c_str());
  }
  // Remembers a variable that the code under test may set.
  void watch(std::initializer_list<const char*> names) {
    for (const char* name : names) remember(name);
  }

 private:
  void remember(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

inline std::optional<std::string> env(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::optional<std::string>(value) : std::nullopt;
}

// Works in another folder for one test.
class ScopedWorkingDir {
 public:
  explicit ScopedWorkingDir(const fs::path& folder) : saved_(fs::current_path()) { fs::current_path(folder); }
  ~ScopedWorkingDir() {
    std::error_code ignored;
    fs::current_path(saved_, ignored);
  }
  ScopedWorkingDir(const ScopedWorkingDir&) = delete;
  ScopedWorkingDir& operator=(const ScopedWorkingDir&) = delete;

 private:
  fs::path saved_;
};

// Collects the plain log lines written while it lives.
class CapturedLog {
 public:
  CapturedLog() {
    log::configure(log::Filter(), false);
    log::set_sink([this](std::string_view line) { lines_.emplace_back(line); });
  }
  ~CapturedLog() { log::set_sink(nullptr); }
  CapturedLog(const CapturedLog&) = delete;
  CapturedLog& operator=(const CapturedLog&) = delete;

  const std::vector<std::string>& lines() const { return lines_; }
  std::string text() const {
    std::string all;
    for (const auto& line : lines_) all += line;
    return all;
  }

 private:
  std::vector<std::string> lines_;
};

}  // namespace vyk::config::testing
