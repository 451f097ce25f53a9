// Small fakes for the shell's tests: a launch-at-login component with
// scripted answers, an opener that records addresses, a log capture.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "log/logging.hpp"
#include "platform/launch_at_login.hpp"
#include "platform/url_opener.hpp"

namespace vyk::testing {

struct FakeLaunchAtLogin final : platform::LaunchAtLogin {
  platform::LaunchAtLoginState state{false, {}};
  std::optional<std::string> enable_error;
  std::optional<std::string> disable_error;
  std::vector<std::string> calls;

  platform::LaunchAtLoginState is_enabled() override {
    calls.push_back("is_enabled");
    return state;
  }
  std::optional<std::string> enable() override {
    calls.push_back("enable");
    return enable_error;
  }
  std::optional<std::string> disable() override {
    calls.push_back("disable");
    return disable_error;
  }
};

struct RecordingOpener final : platform::UrlOpener {
  std::vector<std::string> opened;
  std::optional<std::string> open(std::string_view url) override {
    opened.emplace_back(url);
    return std::nullopt;
  }
};

// Captures log lines (without time stamps and colours) while alive.
class LogCapture {
 public:
  explicit LogCapture(const char* filter = "debug") {
    log::configure(*log::Filter::parse(filter), false);
    log::set_sink([this](std::string_view line) { lines_.emplace_back(line); });
  }
  ~LogCapture() {
    log::set_sink(nullptr);
    log::configure(log::Filter(), false);
  }
  // Lines holding the text.
  std::vector<std::string> matching(std::string_view text) const {
    std::vector<std::string> found;
    for (const auto& line : lines_) {
      if (line.find(text) != std::string::npos) found.push_back(line);
    }
    return found;
  }
  const std::vector<std::string>& lines() const { return lines_; }

 private:
  std::vector<std::string> lines_;
};

}  // namespace vyk::testing
