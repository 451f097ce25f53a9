// The heartbeat as the program runs it: on the runtime's timer and blocking
// pool, with the rig's readers, the uptime counts and the user signed in on
// the state's web-service client, sending through a plain client of its own.
#pragma once

#include <chrono>
#include <optional>

#include "app/app_state.hpp"
#include "app/task_runtime.hpp"
#include "orvan/heartbeat_task.hpp"

namespace vyk::app {

// The time between beats: 60 seconds. Test builds take
// VYK_TEST_HEARTBEAT_PERIOD_MS (a whole number of milliseconds above 0) in
// its place when it is set, so a beat can be seen within a test's time.
std::chrono::milliseconds heartbeat_period();

// Starts the heartbeat task on `runtime` for `state`, whose web-service
// client must be set. Both must outlive the task (they live as long as the
// process). `options.period` is used as given.
void spawn_app_heartbeat(AppState& state, TaskRuntime& runtime, orvan::HeartbeatOptions options);

}  // namespace vyk::app
