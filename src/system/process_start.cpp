/*
 * Holds one process-wide start instant, fixed on first use: every entry point goes through
 * process_start, whose call_once stores the clock's now once, so whichever call comes first sets
 * it.
 */
#include "system/process_start.hpp"

#include <mutex>

namespace vyk::system {
namespace {

struct StartCell {
  std::once_flag once;
  platform::Clock::Instant instant;
};

StartCell& cell() {
  // Allocated and never deleted, so the cell is never destroyed during static destruction.
  static auto* start = new StartCell;
  return *start;
}

}  // namespace

void mark_process_start(const platform::Clock& clock) {
  process_start(clock);
}

platform::Clock::Instant process_start(const platform::Clock& clock) {
  StartCell& start = cell();
  std::call_once(start.once, [&] { start.instant = clock.now(); });
  return start.instant;
}

std::uint64_t seconds_since_process_start(const platform::Clock& clock) {
  const auto start = process_start(clock);
  const auto elapsed = clock.now() - start;
  // A clock reading earlier than the stored instant gives 0 instead of a wrapped huge count.
  if (elapsed.count() < 0) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(elapsed).count());
}

}  // namespace vyk::system
