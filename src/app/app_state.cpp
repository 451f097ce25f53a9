#include "app/app_state.hpp"

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "build_settings.hpp"
#include "config/data_dir.hpp"
#include "platform/environment.hpp"
#include "system/ping.hpp"

namespace vyk::app {

AppState::AppState(std::filesystem::path folder, platform::Clock& clock_in_use)
    : data_folder(std::move(folder)),
      clock(clock_in_use),
      file_writer("vyk-file-writer"),
      nvml(platform::nvml_library_file_name()),
      sources(platform::make_sources(nvml, clock)),
      settings(data_folder),
      uptime(data_folder, clock),
      history(data_folder, clock, history::today_string,
              [this](std::function<void()> task) { file_writer.post(std::move(task)); }),
      telemetry(clock, sources, nvml, system::ping_target()) {}

std::optional<std::chrono::milliseconds> parse_deadline_ms(const char* value) {
  if (value == nullptr) return std::nullopt;
  long long ms = 0;
  const char* end = value + std::strlen(value);
  auto [ptr, error] = std::from_chars(value, end, ms);
  if (error != std::errc() || ptr != end || ms <= 0) return std::nullopt;
  return std::chrono::milliseconds(ms);
}

std::chrono::milliseconds http_deadline() {
  if constexpr (build::test_build) {
    const auto value = platform::environment_variable("VYK_TEST_HTTP_DEADLINE_MS");
    if (auto deadline = parse_deadline_ms(value ? value->c_str() : nullptr)) return *deadline;
  }
  return std::chrono::seconds(30);
}

std::shared_ptr<orvan::OrvanClient> make_orvan_client(const config::ServiceConfig& config,
                                                      const std::filesystem::path& data_folder) {
  orvan::OrvanClientSettings settings;
  settings.base_url = config.base_url;
  settings.data_folder = data_folder;
  settings.user_agent = orvan::default_user_agent();
  settings.deadline = http_deadline();
  auto client = orvan::OrvanClient::create(std::move(settings));
  if (!client) {
    throw std::runtime_error("orvanhub client construction should not fail: " +
                             orvan::debug_client_error(client.error()));
  }
  return std::move(client.value());
}

AppState& create_app_state() {
  return *new AppState(config::data_dir(), platform::system_clock());
}

}  // namespace vyk::app
