// The rig's telemetry on the program's runtime: the reader daemons, the
// history's reading on the file writer, the slow first readings on the
// telemetry lane, then a sample of the kernel's counters every
// RigTelemetry::kSampleEvery, so the snapshot reads them from memory.
#pragma once

#include "app/app_state.hpp"
#include "app/scheduler.hpp"
#include "app/task_runtime.hpp"
#include "system/rig_telemetry.hpp"

namespace vyk::app {

// Puts the counters' samples on `scheduler`, each run on `lane`, the first
// one period from now. `telemetry` must outlive the schedule.
void schedule_counter_samples(Scheduler& scheduler, const Lane& lane, system::RigTelemetry& telemetry);

// Starts `state`'s telemetry as the set-up hook does: the daemons, the
// history's reading on the file writer, `prime` on `runtime`'s telemetry
// lane, and the counters' samples. Both must outlive the tasks (they live as long as the
// process).
void start_app_telemetry(AppState& state, TaskRuntime& runtime);

}  // namespace vyk::app
