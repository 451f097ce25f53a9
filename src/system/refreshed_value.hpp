// A value that scheduled queries keep fresh and any thread reads: the latest
// result of a query too slow for the reader's own thread (the ping, the
// thermal zones, the CPU-clock fallback).
//
// `CachedValue` is the value, thread-safe. `Refresher` fills it.
#pragma once

#include <chrono>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <utility>

#include "system/source_lane.hpp"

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

// Keeps a cached value fresh with scheduled queries on the sources' lane: the
// first query runs at once and stores only a value (finding nothing leaves
// the cache as it is); after each query the next one is scheduled after the
// plan's pause, and stores its result, finding nothing included. A query
// that gives no reading (written off at its deadline, its source stalled, or
// thrown) clears the value and counts as a miss. The refresher must outlive
// its schedule (it lives as long as the telemetry). Thread-safe.
template <typename T>
class Refresher {
 public:
  Refresher(CachedValue<T>& cache, RefreshPlan<T> plan, SourceLane::Source source)
      : cache_(cache), plan_(std::move(plan)), source_(std::move(source)) {}

  // Starts the schedule through `after` (the scheduler's one-off timer); a
  // second call does nothing.
  void start(SourceLane::Timer after) {
    std::call_once(started_, [&] {
      after_ = std::move(after);
      query(true);
    });
  }

 private:
  void query(bool first) {
    source_.run(
        [this, first]() -> SourceLane::Answer {
          auto value = plan_.query();
          return [this, first, value] { stored(first, value); };
        },
        [this, first] { stored(first, std::nullopt, true); });
  }

  // Runs on one thread at a time: the next query is scheduled only here.
  void stored(bool first, const std::optional<T>& value, bool no_reading = false) {
    if (first) {
      if (value) cache_.set(value);
      if (plan_.primed && !no_reading) plan_.primed(value);
    } else {
      cache_.set(value);
      if (value) {
        misses_ = 0;
      } else if (misses_ < std::numeric_limits<unsigned>::max()) {
        ++misses_;
      }
    }
    after_(plan_.pause(misses_), [this] { query(false); });
  }

  CachedValue<T>& cache_;
  RefreshPlan<T> plan_;
  SourceLane::Source source_;
  std::once_flag started_;
  SourceLane::Timer after_;
  unsigned misses_ = 0;
};

}  // namespace vyk::system
