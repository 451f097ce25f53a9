// The rig's telemetry on the program's runtime: the sources' deadlines and
// scheduled queries on the runtime's timer, the first sample of the
// counters on their lane, the history's preload on the file writer, then a
// sample of the kernel's counters every RigTelemetry::kSampleEvery (missed
// ticks skipped), so the snapshot reads them from memory.
#pragma once

#include "app/app_state.hpp"
#include "app/scheduler.hpp"
#include "app/task_runtime.hpp"
#include "system/rig_telemetry.hpp"

namespace vyk::app {

// Puts the counters' samples on `scheduler`, each run on `lane`, the first
// one period from now; a sample that fell due while one ran, or while the
// scheduler was held up, is skipped. `telemetry` must outlive the schedule.
void schedule_counter_samples(Scheduler& scheduler, const Lane& lane, system::RigTelemetry& telemetry);

// Starts `state`'s telemetry as the set-up hook does, on its runtime. The
// state must outlive the tasks (it lives as long as the process).
void start_app_telemetry(AppState& state);

}  // namespace vyk::app
