#include "app/update_loop.hpp"

#include <algorithm>
#include <cstdint>
#include <thread>

#include "app/update_check.hpp"
#include "app/update_events.hpp"
#include "log/logging.hpp"
#include "platform/thread_name.hpp"

namespace vyk::app {
namespace {

constexpr std::chrono::seconds kFirstDelay{4};

void run_check_guarded(const std::function<void()>& check) {
  try {
    check();
  } catch (const std::exception& error) {
    log::error(kUpdateLogTarget, "update check failed: {}", error.what());
  } catch (...) {
    log::error(kUpdateLogTarget, "update check failed");
  }
}

class SteadyClock final : public LoopClock {
 public:
  time_point now() override { return std::chrono::steady_clock::now(); }
  void sleep_until(time_point deadline) override { std::this_thread::sleep_until(deadline); }
};

}  // namespace

void run_update_loop(LoopClock& clock, const UpdateLoopHooks& hooks) {
  clock.sleep_until(clock.now() + kFirstDelay);
  run_check_guarded(hooks.check);
  const std::uint64_t seconds = update_period_secs(hooks.read_period_env());
  log::info(kUpdateLogTarget, "update checks every {}s", seconds);
  // A period beyond a century would overflow the clock; it never comes round anyway.
  constexpr std::uint64_t kLongestPeriod = std::uint64_t{1} << 32;
  const auto period = std::chrono::seconds(static_cast<std::int64_t>(std::min(seconds, kLongestPeriod)));
  auto next = clock.now() + period;
  for (;;) {
    clock.sleep_until(next);
    run_check_guarded(hooks.check);
    next += period;
  }
}

void spawn_update_loop(UpdateLoopHooks hooks) {
  std::thread([hooks = std::move(hooks)] {
    platform::name_current_thread("vyk-update");
    SteadyClock clock;
    try {
      run_update_loop(clock, hooks);
    } catch (const std::exception& error) {
      log::error(kUpdateLogTarget, "the update loop ended: {}", error.what());
    }
  }).detach();
}

}  // namespace vyk::app
