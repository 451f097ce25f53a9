// A value that a slow query fills off the reader's thread (on the telemetry
// lane) and any thread reads without waiting: the rig's disks, whose sizes
// take a statvfs of every mount (a hung network mount would hold its
// caller).
//
// `read` answers the last value at once, however old (an empty value before
// the first query has finished); when it is older than the freshness, one
// query is handed to the lane, never two at once. `refresh` runs the query
// on the calling thread. Thread-safe: the lock is held only to look up and
// to store, never while the query runs.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/clock.hpp"

namespace vyk::system {

// Runs a task on another thread, later.
using Lane = std::function<void(std::function<void()>)>;

template <typename T>
class LaneCache {
 public:
  LaneCache(std::function<T()> query, const platform::Clock& clock, std::chrono::milliseconds fresh_for)
      : query_(std::move(query)), clock_(clock), fresh_for_(fresh_for) {}

  // The cache must outlive the task handed to `lane`.
  T read(const Lane& lane) {
    T last{};
    {
      std::lock_guard lock(mutex_);
      if (value_) {
        if (clock_.now() - value_->first < fresh_for_) return value_->second;
        last = value_->second;
      }
    }
    if (!refreshing_.exchange(true)) {
      try {
        lane([this] {
          struct Done {
            std::atomic<bool>& flag;
            ~Done() { flag = false; }
          } done{refreshing_};
          refresh();
        });
      } catch (...) {
        refreshing_ = false;
        throw;
      }
    }
    return last;
  }

  T refresh() {
    T value = query_();
    std::lock_guard lock(mutex_);
    value_.emplace(clock_.now(), value);
    return value;
  }

 private:
  std::function<T()> query_;
  const platform::Clock& clock_;
  std::chrono::milliseconds fresh_for_;
  std::mutex mutex_;
  std::optional<std::pair<platform::Clock::Instant, T>> value_;
  std::atomic<bool> refreshing_{false};
};

}  // namespace vyk::system
