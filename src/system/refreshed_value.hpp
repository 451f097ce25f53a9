// A value that one background thread keeps fresh and any thread reads: the
// latest result of a query too slow for the reader's own thread (the ping,
// the thermal zones, the CPU-clock fallback).
//
// `CachedValue` is the value, thread-safe. `Refresher` is the loop that fills
// it, run by exactly one daemon thread: the first query stores only a value
// (finding nothing leaves the cache as it is), then every turn waits, queries
// and stores the result, finding nothing included.
#pragma once

#include <chrono>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

#include "log/guarded.hpp"
#include "platform/clock.hpp"
#include "system/info_daemon.hpp"

namespace vyk::system {

template <typename T>
class CachedValue {
 public:
  std::optional<T> get() const {
    std::lock_guard lock(mutex_);
    return value_;
  }

  void set(std::optional<T> value) {
    std::lock_guard lock(mutex_);
    value_ = std::move(value);
  }

 private:
  mutable std::mutex mutex_;
  std::optional<T> value_;
};

// How a cached value is refreshed.
template <typename T>
struct RefreshPlan {
  // The slow query; nothing when it found no value.
  std::function<std::optional<T>()> query;
  // The wait before each query after the first, given how many queries in a
  // row have found nothing since the last value.
  std::function<std::chrono::milliseconds(unsigned misses)> pause;
  // Told the first query's result (for its log line); may be empty.
  std::function<void(const std::optional<T>&)> primed;
};

template <typename T>
class Refresher {
 public:
  Refresher(CachedValue<T>& cache, RefreshPlan<T> plan, platform::Clock& clock)
      : cache_(cache), plan_(std::move(plan)), clock_(clock) {}

  void prime() {
    misses_ = 0;
    const std::optional<T> value = plan_.query();
    if (value) cache_.set(value);
    if (plan_.primed) plan_.primed(value);
  }

  void step() {
    clock_.sleep_for(plan_.pause(misses_));
    std::optional<T> value = plan_.query();
    if (value) {
      misses_ = 0;
    } else if (misses_ < std::numeric_limits<unsigned>::max()) {
      ++misses_;
    }
    cache_.set(std::move(value));
  }

  // Primes, then steps for ever. An exception is logged at ERROR under
  // `log_target` and ends only that turn.
  [[noreturn]] void run(std::string_view log_target) {
    log::guarded(log_target, "background reader", [this] { prime(); });
    for (;;) log::guarded(log_target, "background reader", [this] { step(); });
  }

 private:
  CachedValue<T>& cache_;
  RefreshPlan<T> plan_;
  platform::Clock& clock_;
  unsigned misses_ = 0;
};

}  // namespace vyk::system
