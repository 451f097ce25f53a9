// Injectable time: a monotonic clock, the wall clock and sleeping. Readers,
// caches and daemon loops take a `Clock&` so tests can move time by hand and
// never wait.
//
// `system_clock()` is the real clock; it is thread-safe. `ManualClock` is for
// tests: its time moves only when told to (or when something sleeps on it),
// and it is thread-safe as well.
#pragma once

#include <chrono>
#include <mutex>
#include <vector>

namespace vyk::platform {

class Clock {
 public:
  using Instant = std::chrono::steady_clock::time_point;
  using WallTime = std::chrono::system_clock::time_point;

  virtual ~Clock() = default;
  virtual Instant now() const = 0;
  virtual WallTime wall_now() const = 0;
  virtual void sleep_for(std::chrono::nanoseconds duration) = 0;
};

// The real clocks and a real sleep. Lives until the process ends.
Clock& system_clock();

// A clock for tests. `sleep_for` returns at once after advancing both times by
// the duration and remembering it in `sleeps()`.
class ManualClock final : public Clock {
 public:
  ManualClock() = default;
  explicit ManualClock(WallTime wall) : wall_(wall) {}

  Instant now() const override {
    std::lock_guard lock(mutex_);
    return now_;
  }
  WallTime wall_now() const override {
    std::lock_guard lock(mutex_);
    return wall_;
  }
  void sleep_for(std::chrono::nanoseconds duration) override {
    std::lock_guard lock(mutex_);
    sleeps_.push_back(duration);
    now_ += duration;
    wall_ += std::chrono::duration_cast<WallTime::duration>(duration);
  }

  void advance(std::chrono::nanoseconds duration) {
    std::lock_guard lock(mutex_);
    now_ += duration;
    wall_ += std::chrono::duration_cast<WallTime::duration>(duration);
  }
  std::vector<std::chrono::nanoseconds> sleeps() const {
    std::lock_guard lock(mutex_);
    return sleeps_;
  }

 private:
  mutable std::mutex mutex_;
  // Starts well away from zero so "an instant minus a few minutes" stays valid.
  Instant now_ = Instant(std::chrono::hours(24));
  WallTime wall_ = WallTime(std::chrono::seconds(1'797'228'000));
  std::vector<std::chrono::nanoseconds> sleeps_;
};

}  // namespace vyk::platform
