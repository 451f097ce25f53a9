#include "app/telemetry_start.hpp"

namespace vyk::app {

void schedule_counter_samples(Scheduler& scheduler, const Lane& lane, system::RigTelemetry& telemetry) {
  scheduler.every(
      system::RigTelemetry::kSampleEvery, lane, [&telemetry] { telemetry.sample_counters(); }, "rig counters",
      Missed::skip);
}

void start_app_telemetry(AppState& state) {
  TaskRuntime& runtime = state.runtime;
  state.telemetry.start(runtime.timer());
  runtime.post_counters([&state] { state.telemetry.prime(); });
  // Handed to the file writer: the UI thread never reads the file.
  state.history.preload();
  schedule_counter_samples(runtime.scheduler(), runtime.counters_lane(), state.telemetry);
}

}  // namespace vyk::app
