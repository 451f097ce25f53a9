#include "app/heartbeat_start.hpp"

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <utility>

#include "log/guarded.hpp"

namespace vyk::app {
namespace {

struct Beats {
  const config::ServiceConfig* config = nullptr;
  orvan::HeartbeatSources sources;
  orvan::HeartbeatSender send;
  orvan::HeartbeatOptions options;
  std::uint64_t count = 0;  // the scheduler runs one beat at a time

  void beat() {
    log::guarded(orvan::kHeartbeatLogTarget, "heartbeat", [this] { orvan::run_beat(*config, sources, send); });
    ++count;
    if (options.after_beat) {
      log::guarded(orvan::kHeartbeatLogTarget, "heartbeat observer", [this] { options.after_beat(count); });
    }
  }
};

}  // namespace

void schedule_heartbeat(Scheduler& scheduler, const Lane& lane, orvan::HeartbeatSources sources,
                        const std::function<orvan::HeartbeatSender()>& make_sender, orvan::HeartbeatOptions options) {
  auto beats = std::make_shared<Beats>();
  beats->sources = std::move(sources);
  beats->options = std::move(options);
  const bool ready = log::guarded(orvan::kHeartbeatLogTarget, "heartbeat task", false, [&] {
    beats->config = &beats->sources.config();
    beats->send = make_sender();
    return true;
  });
  if (!ready) return;
  const auto period = beats->options.period;
  scheduler.every(
      period, lane, [beats] { beats->beat(); }, "heartbeat");
}

void spawn_app_heartbeat(AppState& state, TaskRuntime& runtime, orvan::HeartbeatOptions options) {
  if (!state.orvan_client) throw std::logic_error("the heartbeat needs the web-service client");
  auto sources = orvan::rig_heartbeat_sources(state.config.service, state.telemetry, state.ui_frame_rate, state.uptime,
                                              state.clock, state.orvan_client);
  schedule_heartbeat(
      runtime.scheduler(), runtime.service_lane(), std::move(sources),
      [deadline = state.config.http_deadline] { return orvan::make_plain_heartbeat_sender(deadline); },
      std::move(options));
}

}  // namespace vyk::app
