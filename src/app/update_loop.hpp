// The update loop: the first check 4 seconds after the start, then one check
// per period on a fixed schedule (start + k × period, counted from the end of
// the first check). A check that outlasts periods is followed at once by the
// overdue checks, one after another, until the schedule has caught up;
// checks never overlap. The period comes from VYK_UPDATE_INTERVAL_SECS, read
// once after the first check. A check that throws is logged and the loop
// goes on.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "app/scheduler.hpp"

namespace vyk::app {

struct UpdateLoopHooks {
  std::function<void()> check;  // one check
  std::function<std::optional<std::string>()> read_period_env;
};

// Puts the loop on `scheduler`, its checks running on `lane`. The scheduler
// must outlive the loop (it lives as long as the process). Thread-safe.
void schedule_update_loop(Scheduler& scheduler, const Lane& lane, UpdateLoopHooks hooks);

}  // namespace vyk::app
