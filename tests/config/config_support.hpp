// Helpers for the configuration tests: whole-file reads, environment
// variables (support/environment.hpp) and working folder restored at the end of a test, captured log
// lines at the default level. The temporary folder is support/temp_dir.hpp.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "log/logging.hpp"
#include "support/environment.hpp"
#include "support/files.hpp"

namespace vyk::config::testing {

namespace fs = std::filesystem;

using vyk::testing::read_bytes;

using vyk::testing::env;
using vyk::testing::ScopedEnv;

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
