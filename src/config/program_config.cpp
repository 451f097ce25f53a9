/*
 * Assembles the configuration from program variables and built-in settings, plus overrides that
 * only test builds read. In other builds the two test helpers return nullopt at compile time, so
 * no test variable is looked up there. An absent or empty text override, or a duration that is not
 * a positive whole number, leaves the built-in value or default in place.
 */
#include "config/program_config.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "build_settings.hpp"
#include "config/program_variables.hpp"
#include "json/utf8.hpp"
#include "platform/environment.hpp"

namespace vyk::config {
namespace {

// A test build's override of a duration, when the variable holds one.
std::optional<std::chrono::milliseconds> test_duration(const char* name) {
  // Outside test builds this returns before any variable is read.
  if constexpr (!build::test_build) return std::nullopt;
  const auto value = platform::environment_variable(name);
  return parse_deadline_ms(value ? value->c_str() : nullptr);
}

// A test build's value of a variable, when it is set and not empty.
std::optional<std::string> test_text(const char* name) {
  if constexpr (!build::test_build) return std::nullopt;
  auto value = platform::environment_variable(name);
  // An empty value counts as unset.
  if (!value || value->empty()) return std::nullopt;
  return value;
}

}  // namespace

UpdaterConfig load_updater_config() {
  UpdaterConfig config;
  config.endpoint = test_text("VYK_TEST_UPDATE_ENDPOINT").value_or(std::string(build::update_endpoint));
  config.public_key = test_text("VYK_TEST_UPDATE_PUBKEY").value_or(std::string(build::update_pubkey));
  // A whole number above 0, read like the test deadlines.
  if (auto rate = test_duration("VYK_TEST_DOWNLOAD_STALL_RATE")) {
    // A rate of 5000 is kept as is; anything above 1,073,741,824 (1 << 30) is cut to that, so it
    // fits the 32-bit field.
    config.download_stall_bytes_per_sec = static_cast<std::uint32_t>(std::min<long long>(rate->count(), 1 << 30));
  }
  config.download_ceiling = test_duration("VYK_TEST_DOWNLOAD_CEILING_MS");
  config.start_confirm_deadline = test_duration("VYK_TEST_UPDATE_CONFIRM_MS");
  return config;
}

std::string ping_target() {
  auto overridden = program_variable("VYK_PING_TARGET");
  if (overridden && !overridden->empty()) return *overridden;
  return std::string(build::ping_target);
}

std::optional<std::chrono::milliseconds> parse_deadline_ms(const char* value) {
  if (value == nullptr) return std::nullopt;
  long long ms = 0;
  const char* end = value + std::strlen(value);
  auto [ptr, error] = std::from_chars(value, end, ms);
  // The whole text must be the number. from_chars accepts a leading minus, so only the check for
  // values above 0 rejects "0" and "-3". "1500" gives 1500 ms; "15s" and values too large for long
  // long give nullopt.
  if (error != std::errc() || ptr != end || ms <= 0) return std::nullopt;
  return std::chrono::milliseconds(ms);
}

ProgramConfig load_program_config() {
  ProgramConfig config;
  config.service = load_service_config();
  config.ping_target = ping_target();
  config.update_interval_secs = program_variable("VYK_UPDATE_INTERVAL_SECS");
  // A value that is not valid UTF-8 leaves devtools unset.
  if (auto devtools = program_variable("VYK_DEVTOOLS"); devtools && json::is_valid_utf8(*devtools)) {
    config.devtools = std::move(devtools);
  }
  if (auto deadline = test_duration("VYK_TEST_HTTP_DEADLINE_MS")) config.http_deadline = *deadline;
  if (auto period = test_duration("VYK_TEST_HEARTBEAT_PERIOD_MS")) config.heartbeat_period = *period;
  config.updater = load_updater_config();
  config.test_start_url = test_text("VYK_TEST_START_URL").value_or(std::string());
  config.test_page_script = test_text("VYK_TEST_PAGE_SCRIPT").value_or(std::string());
  return config;
}

}  // namespace vyk::config
