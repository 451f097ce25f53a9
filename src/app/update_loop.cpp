/*
 * Schedules the update loop. One delayed task runs the first check under log::guarded, reads and
 * logs the period, and only then registers the repeating check. This way the period setting is
 * read once and the repeating schedule starts after the first check has ended.
 */
#include "app/update_loop.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>

#include "app/update_check.hpp"
#include "app/update_events.hpp"
#include "log/guarded.hpp"
#include "log/logging.hpp"

namespace vyk::app {
namespace {

constexpr std::chrono::seconds kFirstDelay{4};
constexpr std::string_view kCheckName = "update check";

}  // namespace

void schedule_update_loop(Scheduler& scheduler, const Lane& lane, UpdateLoopHooks hooks) {
  // The hooks are moved into one shared, read-only object that both the first task and the
  // repeating task use after this call returns.
  auto shared = std::make_shared<const UpdateLoopHooks>(std::move(hooks));
  scheduler.after(
      kFirstDelay, lane,
      [&scheduler, lane, shared] {
        log::guarded(kRuntimeLogTarget, kCheckName, shared->check);
        const std::uint64_t seconds = update_period_secs(shared->read_period_env());
        log::info(kUpdateLogTarget, "update checks every {}s", seconds);
        // A period beyond a century would overflow the clock; it never comes round anyway.
        constexpr std::uint64_t kLongestPeriod = std::uint64_t{1} << 32;
        // 2^32 seconds is about 136 years, which keeps the conversion to a signed count in range.
        const auto period = std::chrono::seconds(static_cast<std::int64_t>(std::min(seconds, kLongestPeriod)));
        scheduler.every(period, lane, shared->check, std::string(kCheckName));
      },
      "first update check");
}

}  // namespace vyk::app
