#include "app/heartbeat_start.hpp"

#include <atomic>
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
  std::uint64_t count = 0;  // the scheduler starts one beat at a time

  // Starts beat `number`; once its send's outcome is known (at once when the
  // beat failed before sending) the observer hears of it and `done` ends it.
  static void beat(const std::shared_ptr<Beats>& beats, Scheduler::Done done) {
    const std::uint64_t number = ++beats->count;
    auto ended = std::make_shared<std::atomic<bool>>(false);
    auto over = [beats, number, done = std::move(done), ended] {
      if (ended->exchange(true)) return;
      if (beats->options.after_beat) {
        log::guarded(orvan::kHeartbeatLogTarget, "heartbeat observer", [&] { beats->options.after_beat(number); });
      }
      done();
    };
    const bool started = log::guarded(orvan::kHeartbeatLogTarget, "heartbeat", false, [&] {
      orvan::run_beat(*beats->config, beats->sources, beats->send, over);
      return true;
    });
    if (!started) over();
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
  // One beat at a time: the next tick waits until the beat's request has
  // ended, which its deadline bounds (its wait for a connection included).
  scheduler.every_until_done(
      beats->options.period, lane, [beats](Scheduler::Done done) { Beats::beat(beats, std::move(done)); }, "heartbeat");
}

void spawn_app_heartbeat(AppState& state, TaskRuntime& runtime, orvan::HeartbeatOptions options) {
  if (!state.orvan_client) throw std::logic_error("the heartbeat needs the web-service client");
  auto sources = orvan::rig_heartbeat_sources(state.config.service, state.telemetry, state.ui_frame_rate, state.uptime,
                                              state.clock, state.orvan_client);
  schedule_heartbeat(
      runtime.scheduler(), runtime.service_lane(), std::move(sources),
      [&http = state.orvan_client->http(), deadline = state.config.http_deadline] {
        return orvan::make_plain_heartbeat_sender(http, deadline);
      },
      std::move(options));
}

}  // namespace vyk::app
