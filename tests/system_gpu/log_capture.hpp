// Collects the log lines written while it lives, at every level.
#pragma once

#include <algorithm>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "lib/logging.hpp"

namespace vyk::testing {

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
    // The sink is detached before the filter is reset, so no later log write reaches `lines_` once
    // this object is gone.
    log::set_sink(nullptr);
    log::configure(log::Filter(), false);
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<std::string> lines() const {
    std::lock_guard lock(mutex_);
    // Returns a copy made under the lock, so callers can go through it while the sink keeps
    // appending.
    return lines_;
  }
  // Lines that end with " {LEVEL} {message}".
  int count(std::string_view level, std::string_view message) const {
    // `tail` ends in a newline, so only lines the sink receives with their trailing newline can
    // match. For example, `count("INFO", "ready")` counts lines ending in "INFO ready\n".
    const std::string tail = std::string(level) + " " + std::string(message) + "\n";
    std::lock_guard lock(mutex_);
    return static_cast<int>(
        std::count_if(lines_.begin(), lines_.end(), [&](const std::string& line) { return line.ends_with(tail); }));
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
  // The mutex is mutable so the const readers can lock it. It guards `lines_` against the sink,
  // which may append from any thread that logs.
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

}  // namespace vyk::testing
