// When to reload the page after its web process ended: 1 s after a first
// end, twice as long after each further end, at most 60 s; once the page has
// stayed up for 5 minutes the next end counts as a first one again. Not
// thread-safe (the UI thread owns it).
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace vyk::app {

class ReloadBackoff {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::seconds kFirstDelay{1};
  static constexpr std::chrono::seconds kLongestDelay{60};
  static constexpr std::chrono::minutes kSettledAfter{5};

  // The web process ended at `now`: how long to wait before reloading.
  std::chrono::seconds next_delay(Clock::time_point now);
  // The delay next_delay gave last (0 before the first end).
  std::chrono::seconds current_delay() const { return delay_; }

  // The state as text ("{delay s}:{last end, clock ns}"), for a process that
  // starts itself again to go on where this one stopped; the clock is the
  // system's monotonic one, which runs on across such a start.
  std::string saved() const;
  // A back-off from saved(); a fresh one when the text is not such a state.
  static ReloadBackoff from_saved(std::string_view text);

 private:
  std::optional<Clock::time_point> last_end_;
  std::chrono::seconds delay_{0};
};

}  // namespace vyk::app
