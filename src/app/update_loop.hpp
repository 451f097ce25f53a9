// The update loop: the first check 4 seconds after the start, then one check
// per period on a fixed schedule (start + k × period, counted from the end of
// the first check). A check that outlasts periods is followed at once by the
// overdue checks, one after another, until the schedule has caught up;
// checks never overlap. The period comes from VYK_UPDATE_INTERVAL_SECS, read
// once after the first check.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace vyk::app {

class LoopClock {
 public:
  using time_point = std::chrono::steady_clock::time_point;
  virtual ~LoopClock() = default;
  virtual time_point now() = 0;
  virtual void sleep_until(time_point deadline) = 0;
};

struct UpdateLoopHooks {
  std::function<void()> check;  // one check; what it throws is logged and the loop goes on
  std::function<std::optional<std::string>()> read_period_env;
};

// Runs the loop on the calling thread; returns only when the clock throws.
void run_update_loop(LoopClock& clock, const UpdateLoopHooks& hooks);

// Starts the loop on a thread of its own ("vyk-update"), which it never
// leaves. Thread-safe.
void spawn_update_loop(UpdateLoopHooks hooks);

}  // namespace vyk::app
