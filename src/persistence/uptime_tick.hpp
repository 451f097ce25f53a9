// How one uptime tick changes the counts. Pure and thread-safe.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/clock.hpp"
#include "records/store_records.hpp"

namespace vyk::persistence {

inline constexpr std::uint64_t kLateTickSeconds = 300;        // from here a tick credits one minute only
inline constexpr std::uint64_t kLongOfflineSeconds = 86'400;  // from here a gap counts as a long offline gap

// Whole seconds since 1970 of a wall-clock time; 0 before 1970.
std::uint64_t unix_seconds(platform::Clock::WallTime when);

// A state first created at `now`: installed and last ticked then, all else 0.
records::UptimeState fresh_uptime_state(std::uint64_t now);

struct TickOutcome {
  std::uint64_t credit = 0;                     // seconds added to the running time
  std::optional<std::uint64_t> long_gap_hours;  // whole hours of a long offline gap
};

// Credits the time since the last tick (up to two minutes; one minute after a
// pause of five minutes or more; nothing for a clock set back), counts long
// offline gaps, updates the streaks and moves `last_tick_at` to `now`.
// Counts stop at their largest value instead of wrapping.
TickOutcome apply_tick(records::UptimeState& state, std::uint64_t now);

}  // namespace vyk::persistence
