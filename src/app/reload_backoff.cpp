/*
 * Computes the page reload delay from the time of the previous end, and turns that state into text
 * and back.
 */
#include "app/reload_backoff.hpp"

#include <algorithm>
#include <charconv>

namespace vyk::app {

std::chrono::seconds ReloadBackoff::next_delay(Clock::time_point now) {
  // With no earlier end, or a gap of at least 5 minutes, the delay restarts. For example, ends at
  // 0 s, 2 s and 5 s give 1, 2 and 4 s, and an end 6 minutes later gives 1 s again.
  const bool settled = !last_end_ || now - *last_end_ >= kSettledAfter;
  // The cap applies after doubling: 32 s doubles to 64 and is cut to 60.
  delay_ = settled ? kFirstDelay : std::min(delay_ * 2, kLongestDelay);
  last_end_ = now;
  return delay_;
}

std::string ReloadBackoff::saved() const {
  if (!last_end_) return {};
  // The end time is written as the clock's raw tick count since its epoch.
  return std::to_string(delay_.count()) + ":" + std::to_string(last_end_->time_since_epoch().count());
}

ReloadBackoff ReloadBackoff::from_saved(std::string_view text) {
  ReloadBackoff backoff;
  const auto colon = text.find(':');
  // Text without a colon, such as the empty string that saved() gives before any end, yields a
  // fresh back-off.
  if (colon == std::string_view::npos) return backoff;
  long long delay = 0;
  Clock::rep last_end = 0;
  const std::string_view first = text.substr(0, colon);
  const std::string_view second = text.substr(colon + 1);
  const auto d = std::from_chars(first.data(), first.data() + first.size(), delay);
  const auto l = std::from_chars(second.data(), second.data() + second.size(), last_end);
  // Trailing characters after either number, or a delay outside 1 to 60, also reject the text. For
  // example, "4:123" restores 4 s and an end at tick 123.
  if (d.ec != std::errc() || d.ptr != first.data() + first.size() || l.ec != std::errc() ||
      l.ptr != second.data() + second.size() || delay < kFirstDelay.count() || delay > kLongestDelay.count()) {
    return backoff;
  }
  backoff.delay_ = std::chrono::seconds(delay);
  backoff.last_end_ = Clock::time_point(Clock::duration(last_end));
  return backoff;
}

}  // namespace vyk::app
