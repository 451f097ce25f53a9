// Helpers for the store tests: a temporary data folder, whole-file reads and
// writes, and captured log lines.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "lib/logging.hpp"

namespace vyk::testing {

namespace fs = std::filesystem;

// mkdtemp replaces XXXXXX with a unique name and creates the folder. If it fails, path_ stays
// empty, path() returns an empty path and nothing is removed. The class cannot be copied, so one
// owner removes the folder.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "vyk-stores-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) path_ = fs::path(pattern);
  }
  ~TempFolder() {
    // The error_code overload keeps the destructor from throwing.
    std::error_code ignored;
    if (!path_.empty()) fs::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Creates any missing parent folders and replaces an existing file.
inline void write_bytes(const fs::path& path, std::string_view bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// Gives nullopt for anything that is not a regular file, such as a missing path or a folder.
// is_regular_file follows symbolic links.
inline std::optional<std::string> read_bytes(const fs::path& path) {
  std::error_code error;
  if (!fs::is_regular_file(path, error)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// One captured log line: its level word ("WARN") and its message.
struct LogLine {
  std::string level;
  std::string message;
  bool operator==(const LogLine&) const = default;
};

// Captures every log line (all levels) while it lives.
class LogCapture {
 public:
  // Lets every level through and routes each formatted line to add(). The destructor removes the
  // sink and restores a default filter.
  LogCapture() {
    log::configure(*log::Filter::parse("trace"), false);
    log::set_sink([this](std::string_view line) { add(line); });
  }
  ~LogCapture() {
    log::set_sink(nullptr);
    log::configure(log::Filter(), false);
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // Returns a copy made under the lock, so callers iterate without holding it.
  std::vector<LogLine> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  // The messages logged at `level` ("INFO", "WARN", ...).
  std::vector<std::string> messages(std::string_view level) const {
    std::vector<std::string> out;
    for (const auto& line : lines()) {
      if (line.level == level) out.push_back(line.message);
    }
    return out;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
  }

 private:
  // "{time}Z {LEVEL:>5} {message}\n"
  void add(std::string_view line) {
    // For "TZ  INFO hello\n": the time ends at the first space, the level skips the right-aligned
    // padding and ends at the next space, giving "INFO", and the message is "hello". Lines with
    // fewer spaces are dropped.
    if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    std::size_t time_end = line.find(' ');
    if (time_end == std::string_view::npos) return;
    std::string_view rest = line.substr(time_end + 1);
    std::size_t level_start = rest.find_first_not_of(' ');
    std::size_t level_end = rest.find(' ', level_start);
    if (level_start == std::string_view::npos || level_end == std::string_view::npos) return;
    std::lock_guard lock(mutex_);
    lines_.push_back(
        {std::string(rest.substr(level_start, level_end - level_start)), std::string(rest.substr(level_end + 1))});
  }

  // Mutable so that the const lines() can lock it.
  mutable std::mutex mutex_;
  std::vector<LogLine> lines_;
};

}  // namespace vyk::testing
