// Small fakes for the shell's tests: a launch-at-login component with
// scripted answers, an opener that records addresses (and the log capture they use).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/launch_at_login.hpp"
#include "platform/url_opener.hpp"
#include "support/log_capture.hpp"

namespace vyk::testing {

struct FakeLaunchAtLogin final : platform::LaunchAtLogin {
  Result<bool> state = false;
  std::optional<std::string> enable_error;
  std::optional<std::string> disable_error;
  std::vector<std::string> calls;

  Result<bool> is_enabled() override {
    calls.push_back("is_enabled");
    return state;
  }
  Result<void> enable() override {
    calls.push_back("enable");
    if (enable_error) return Error(*enable_error);
    return {};
  }
  Result<void> disable() override {
    calls.push_back("disable");
    if (disable_error) return Error(*disable_error);
    return {};
  }
};

struct RecordingOpener final : platform::UrlOpener {
  std::vector<std::string> opened;
  Result<void> open(std::string_view url) override {
    opened.emplace_back(url);
    return {};
  }
};

}  // namespace vyk::testing
