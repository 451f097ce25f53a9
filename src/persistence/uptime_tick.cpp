/*
 * Turns wall-clock times into whole seconds and credits the time between uptime ticks to a stored
 * uptime record. `unix_seconds` gives the `now` values, `fresh_uptime_state` starts a record at
 * one of them, and `apply_tick` reads and then moves `last_tick_at`, so each tick must be applied
 * to the same state in turn.
 */
#include "persistence/uptime_tick.hpp"

#include <algorithm>
#include <chrono>
#include <limits>

namespace vyk::persistence {
namespace {

constexpr std::uint64_t kMaxCreditSeconds = 120;
constexpr std::uint64_t kCreditAfterPauseSeconds = 60;
constexpr std::uint64_t kSecondsPerDay = 86'400;

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  std::uint64_t sum = 0;
  // On overflow the sum sticks at the largest value instead of wrapping, so a counter never falls
  // back towards zero.
  return __builtin_add_overflow(a, b, &sum) ? std::numeric_limits<std::uint64_t>::max() : sum;
}

}  // namespace

std::uint64_t unix_seconds(platform::Clock::WallTime when) {
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(when.time_since_epoch()).count();
  return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

records::UptimeState fresh_uptime_state(std::uint64_t now) {
  records::UptimeState state{};
  state.installed_at = now;
  state.last_tick_at = now;
  return state;
}

TickOutcome apply_tick(records::UptimeState& state, std::uint64_t now) {
  TickOutcome outcome;
  // A clock set back (now at or before last_tick_at) gives a gap of 0 and so credits nothing.
  std::uint64_t gap = now > state.last_tick_at ? now - state.last_tick_at : 0;
  if (gap < kLateTickSeconds) {
    // A gap of 90 credits 90 seconds; a gap of 200 credits only 120.
    outcome.credit = std::min(gap, kMaxCreditSeconds);
  } else {
    // Any gap of 300 seconds or more credits 60; a gap of 90000 also counts as long offline, with
    // long_gap_hours 25.
    outcome.credit = kCreditAfterPauseSeconds;
    if (gap >= kLongOfflineSeconds) {
      if (state.long_offline_count < std::numeric_limits<std::uint32_t>::max()) ++state.long_offline_count;
      outcome.long_gap_hours = gap / 3600;
    }
  }
  state.total_runtime_seconds = saturating_add(state.total_runtime_seconds, outcome.credit);
  state.seconds_since_last_service = saturating_add(state.seconds_since_last_service, outcome.credit);
  // The streak counts whole days of running time, so a long gap (whose log
  // line reports the reset) leaves it where the running time puts it.
  std::uint64_t days = state.total_runtime_seconds / kSecondsPerDay;
  // For example, 172800 seconds of running time gives a streak of 2 days.
  state.current_streak_days =
      static_cast<std::uint32_t>(std::min<std::uint64_t>(days, std::numeric_limits<std::uint32_t>::max()));
  state.longest_streak_days = std::max(state.longest_streak_days, state.current_streak_days);
  state.last_tick_at = now;
  return outcome;
}

}  // namespace vyk::persistence
