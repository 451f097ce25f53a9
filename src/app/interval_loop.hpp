// A task that calls `tick` every `period` on the runtime, for the life of the
// process: the first, immediate tick is consumed, so the first call comes one
// period after the start. Deadlines stay on the first schedule (start + k ×
// period): when the runtime falls behind, every missed tick is delivered at
// once, one after another, until the schedule is caught up. An exception from
// `tick` is logged and the loop goes on. Thread-safe to start from any thread.
#pragma once

#include <asio/io_context.hpp>
#include <chrono>
#include <functional>
#include <string>

namespace vyk::app {

void spawn_interval_loop(asio::io_context& context, std::chrono::steady_clock::duration period,
                         std::function<void()> tick, std::string name);

}  // namespace vyk::app
