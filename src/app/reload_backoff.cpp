#include "app/reload_backoff.hpp"

#include <algorithm>

namespace vyk::app {

std::chrono::seconds ReloadBackoff::next_delay(Clock::time_point now) {
  const bool settled = !last_end_ || now - *last_end_ >= kSettledAfter;
  delay_ = settled ? kFirstDelay : std::min(delay_ * 2, kLongestDelay);
  last_end_ = now;
  return delay_;
}

}  // namespace vyk::app
