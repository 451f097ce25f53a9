#include "app/heartbeat_start.hpp"

#include <cstdlib>
#include <stdexcept>
#include <utility>

#include "build_settings.hpp"
#include "platform/environment.hpp"

namespace vyk::app {

std::chrono::milliseconds heartbeat_period() {
  if constexpr (build::test_build) {
    const auto value = platform::environment_variable("VYK_TEST_HEARTBEAT_PERIOD_MS");
    if (auto period = parse_deadline_ms(value ? value->c_str() : nullptr)) return *period;
  }
  return orvan::kHeartbeatPeriod;
}

void spawn_app_heartbeat(AppState& state, TaskRuntime& runtime, orvan::HeartbeatOptions options) {
  if (!state.orvan_client) throw std::logic_error("the heartbeat needs the web-service client");
  auto driver = orvan::make_asio_beat_driver(
      runtime.context(), [&runtime](std::function<void()> beat) { runtime.post_blocking(std::move(beat)); });
  auto sources =
      orvan::rig_heartbeat_sources(state.telemetry, state.ui_frame_rate, state.uptime, state.clock, state.orvan_client);
  orvan::spawn_heartbeat(
      std::move(driver), std::move(sources), [] { return orvan::make_plain_heartbeat_sender(http_deadline()); },
      std::move(options));
}

}  // namespace vyk::app
