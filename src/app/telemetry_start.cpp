#include "app/telemetry_start.hpp"

namespace vyk::app {

void schedule_counter_samples(Scheduler& scheduler, const Lane& lane, system::RigTelemetry& telemetry) {
  scheduler.every(
      system::RigTelemetry::kSampleEvery, lane, [&telemetry] { telemetry.sample_counters(); }, "rig counters");
}

void start_app_telemetry(AppState& state, TaskRuntime& runtime) {
  state.telemetry.start_daemons();
  // Handed to the file writer: the UI thread never reads the file.
  state.history.preload();
  runtime.post_telemetry([&state] { state.telemetry.prime(); });
  schedule_counter_samples(runtime.scheduler(), runtime.telemetry_lane(), state.telemetry);
}

}  // namespace vyk::app
