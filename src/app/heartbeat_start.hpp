// The heartbeat's schedule: one beat per period for the life of the process
// on the program's scheduler, the first one period after the start.
// Deadlines stay on the first schedule (start + k × period); beats never
// overlap, and ticks that fell due while a beat was still running are not
// dropped but come one right after another until the schedule is caught up.
// A beat that throws is logged and the next tick comes as usual.
#pragma once

#include <chrono>
#include <functional>
#include <optional>

#include "app/app_state.hpp"
#include "app/scheduler.hpp"
#include "app/task_runtime.hpp"
#include "orvan/heartbeat_task.hpp"

namespace vyk::app {

// Takes the configuration and makes the sender, then puts the beats on
// `scheduler`, each running on `lane`. A failure to take either is logged at
// ERROR and no beat is ever sent. The sources and the sender live as long as
// the schedule; the scheduler must outlive what they read.
void schedule_heartbeat(Scheduler& scheduler, const Lane& lane, orvan::HeartbeatSources sources,
                        const std::function<orvan::HeartbeatSender()>& make_sender, orvan::HeartbeatOptions options);

// The program's heartbeat on `runtime`'s scheduler and service lane, with
// `state`'s configuration, the rig's readers, the uptime counts and the user
// signed in on its web-service client (which must be set), sending through
// the HTTP stack.
// Both must outlive the task (they live as long as the process).
// `options.period` is used as given.
void spawn_app_heartbeat(AppState& state, TaskRuntime& runtime, orvan::HeartbeatOptions options);

}  // namespace vyk::app
