// Collects the log lines written while it lives, at every level. Lines may
// arrive from any thread; all members are thread-safe.
#pragma once

#include <algorithm>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "log/logging.hpp"

namespace vyk::testing {

// One captured log line: its level word ("WARN") and its message.
struct LogLine {
  std::string level;
  std::string message;
  bool operator==(const LogLine&) const = default;
};

class LogCapture {
 public:
  // Captures what passes `filter` (a log filter text: "debug" leaves out trace lines).
  explicit LogCapture(const char* filter = "trace") {
    log::configure(*log::Filter::parse(filter), false);
    log::set_sink([this](std::string_view line) {
      std::lock_guard lock(mutex_);
      lines_.emplace_back(line);
    });
  }
  ~LogCapture() {
    log::set_sink(nullptr);
    log::configure(log::Filter(), false);
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // The lines as written, each ending in a newline.
  std::vector<std::string> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }

  // The lines split into level and message; lines of another shape are left out.
  std::vector<LogLine> entries() const {
    std::vector<LogLine> out;
    for (const auto& line : lines()) {
      if (auto entry = parse(line)) out.push_back(std::move(*entry));
    }
    return out;
  }

  // The messages logged at `level` ("INFO", "WARN", ...).
  std::vector<std::string> messages(std::string_view level) const {
    std::vector<std::string> out;
    for (const auto& entry : entries()) {
      if (entry.level == level) out.push_back(entry.message);
    }
    return out;
  }

  // Lines that end with " {LEVEL} {message}".
  int count(std::string_view level, std::string_view message) const {
    const std::string tail = std::string(level) + " " + std::string(message) + "\n";
    std::lock_guard lock(mutex_);
    return static_cast<int>(
        std::count_if(lines_.begin(), lines_.end(), [&](const std::string& line) { return line.ends_with(tail); }));
  }

  // The lines holding `part`.
  std::vector<std::string> matching(std::string_view part) const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> found;
    for (const auto& line : lines_) {
      if (line.find(part) != std::string::npos) found.push_back(line);
    }
    return found;
  }

  bool contains(std::string_view part) const {
    std::lock_guard lock(mutex_);
    return std::any_of(lines_.begin(), lines_.end(),
                       [&](const std::string& line) { return line.find(part) != std::string::npos; });
  }

  void clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
  }

 private:
  // "{time}Z {LEVEL:>5} {message}\n"
  static std::optional<LogLine> parse(std::string_view line) {
    if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    std::size_t time_end = line.find(' ');
    if (time_end == std::string_view::npos) return std::nullopt;
    std::string_view rest = line.substr(time_end + 1);
    std::size_t level_start = rest.find_first_not_of(' ');
    if (level_start == std::string_view::npos) return std::nullopt;
    std::size_t level_end = rest.find(' ', level_start);
    if (level_end == std::string_view::npos) return std::nullopt;
    return LogLine{std::string(rest.substr(level_start, level_end - level_start)),
                   std::string(rest.substr(level_end + 1))};
  }

  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

}  // namespace vyk::testing
