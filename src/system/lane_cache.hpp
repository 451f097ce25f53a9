// A value that a slow query fills off the reader's thread (on the telemetry
// lane) and any thread reads without waiting: the rig's disks, whose sizes
// take a statvfs of every mount (a hung network mount would hold its
// caller), and the GPU rows.
//
// `read` answers the last value at once, however old (an empty value before
// the first query has finished); when it is older than the freshness, one
// query is handed to the lane, never two at once. `read_fresh` hands its
// callback a value younger than the freshness: at once when the last one is,
// else from the lane once a query has finished (callers that come while one
// runs share it). `refresh` runs the query on the calling thread.
// Thread-safe: the lock is held only to look up and to store, never while
// the query or a callback runs.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "platform/clock.hpp"

namespace vyk::system {

// Runs a task on another thread, later.
using Lane = std::function<void(std::function<void()>)>;

template <typename T>
class LaneCache {
 public:
  using Done = std::function<void(const T&)>;

  LaneCache(std::function<T()> query, const platform::Clock& clock, std::chrono::milliseconds fresh_for)
      : query_(std::move(query)), clock_(clock), fresh_for_(fresh_for) {}

  // The cache must outlive the task handed to `lane`.
  T read(const Lane& lane) {
    T last{};
    {
      std::lock_guard lock(mutex_);
      if (value_) {
        if (is_fresh()) return value_->second;
        last = value_->second;
      }
      if (refreshing_) return last;
      refreshing_ = true;
    }
    start_refresh(lane);
    return last;
  }

  // The cache must outlive the task handed to `lane`. When the query throws,
  // the waiting callbacks are dropped uncalled.
  void read_fresh(const Lane& lane, Done done) {
    std::unique_lock lock(mutex_);
    if (is_fresh()) {
      const T value = value_->second;
      lock.unlock();
      done(value);
      return;
    }
    waiting_.push_back(std::move(done));
    const bool start = !refreshing_;
    refreshing_ = true;
    lock.unlock();
    if (start) start_refresh(lane);
  }

  // The value when it is younger than the freshness.
  std::optional<T> fresh() const {
    std::lock_guard lock(mutex_);
    if (!is_fresh()) return std::nullopt;
    return value_->second;
  }

  T refresh() {
    T value = query_();
    std::lock_guard lock(mutex_);
    value_.emplace(clock_.now(), value);
    return value;
  }

 private:
  bool is_fresh() const { return value_ && clock_.now() - value_->first < fresh_for_; }

  // Runs with `refreshing_` set; clears it, and answers the callers that
  // waited, when the query is over.
  void start_refresh(const Lane& lane) {
    try {
      lane([this] {
        std::vector<Done> waiting;
        std::optional<T> value;
        try {
          value = fresh();
          if (!value) value = refresh();
        } catch (...) {
          finish(waiting);
          throw;
        }
        finish(waiting);
        for (const Done& done : waiting) done(*value);
      });
    } catch (...) {
      std::vector<Done> dropped;
      finish(dropped);
      throw;
    }
  }

  void finish(std::vector<Done>& waiting) {
    std::lock_guard lock(mutex_);
    waiting.swap(waiting_);
    refreshing_ = false;
  }

  std::function<T()> query_;
  const platform::Clock& clock_;
  std::chrono::milliseconds fresh_for_;
  mutable std::mutex mutex_;
  std::optional<std::pair<platform::Clock::Instant, T>> value_;
  bool refreshing_ = false;
  std::vector<Done> waiting_;
};

}  // namespace vyk::system
