// The last frame rate the page reported (for the heartbeat). Thread-safe.
#pragma once

#include <mutex>
#include <optional>

namespace vyk::system {

class UiFrameRate {
 public:
  // NaN, infinities and values below 0 are dropped silently (-0.0 is kept).
  // With `low_mode`, logs a WARN that decorative motion is paused.
  void report(double fps, bool low_mode);
  std::optional<double> last() const;

 private:
  mutable std::mutex mutex_;
  std::optional<double> fps_;
};

}  // namespace vyk::system
