/*
 * Repeats a tick on an asio io_context with a steady timer that re-arms itself after each tick.
 * Every pending wait captures a shared pointer to the loop, which keeps it alive. Once a wait ends
 * with an error, nothing re-arms the timer, and the loop goes with its last reference.
 */
#include "app/interval_loop.hpp"

#include <asio/steady_timer.hpp>
#include <memory>

#include "app/task_runtime.hpp"

namespace vyk::app {
namespace {

struct IntervalLoop : std::enable_shared_from_this<IntervalLoop> {
  IntervalLoop(asio::io_context& context, std::chrono::steady_clock::duration period, std::function<void()> tick,
               std::string name)
      : timer(context), period(period), tick(std::move(tick)), name(std::move(name)) {}

  void wait_next() {
    // The deadline advances from the previous deadline, not from now. For example, with a 1 s
    // period and a tick held up for 3 s, the next two waits have already expired and run at once.
    deadline += period;
    timer.expires_at(deadline);
    timer.async_wait([self = shared_from_this()](const std::error_code& error) {
      if (error) return;  // the runtime is shutting down
      run_task_guarded(self->tick, self->name);
      self->wait_next();
    });
  }

  asio::steady_timer timer;
  std::chrono::steady_clock::duration period;
  std::function<void()> tick;
  std::string name;
  // Set at construction, so the first wait_next puts the first tick one period later.
  std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::now();
};

}  // namespace

void spawn_interval_loop(asio::io_context& context, std::chrono::steady_clock::duration period,
                         std::function<void()> tick, std::string name) {
  auto loop = std::make_shared<IntervalLoop>(context, period, std::move(tick), std::move(name));
  loop->wait_next();
}

}  // namespace vyk::app
