// A value that a slow query fills on the sources' lane (SourceLane) and any
// thread reads without waiting on the query: the rig's disks, whose sizes
// take a statvfs of every mount (a hung network mount would hold its
// caller), and the GPU rows.
//
// `read` answers the last value at once, however old (an empty value before
// the first query has finished); when it is older than the freshness, one
// query is handed to the lane, never two at once. `read_fresh` hands its
// callback a value younger than the freshness: at once when the last one is,
// else from the lane once a query has finished (callers that come while one
// runs share it). `read_waiting` is the same for a caller that may wait (at
// most until the source's deadline). A query written off at its deadline, or
// one of a stalled source, stores "no reading" (the empty value) and answers
// the waiting callers with it. `refresh` runs the query on the calling
// thread.
//
// Thread-safe: the lock is held only to look up and to store, never while
// the query or a callback runs. The cache must outlive the calls handed to
// the lane.
#pragma once

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "platform/clock.hpp"
#include "system/source_lane.hpp"

namespace vyk::system {

template <typename T>
class LaneCache {
 public:
  using Done = std::function<void(const T&)>;

  LaneCache(std::function<T()> query, const platform::Clock& clock, std::chrono::milliseconds fresh_for,
            SourceLane::Source source)
      : query_(std::move(query)), clock_(clock), fresh_for_(fresh_for), source_(std::move(source)) {}

  T read() {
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
    start_refresh();
    return last;
  }

  void read_fresh(Done done) {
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
    if (start) start_refresh();
  }

  T read_waiting() {
    if (auto value = fresh()) return std::move(*value);
    if (source_.on_lane_thread()) return source_.stalled_now() ? T{} : refresh();
    auto settled = std::make_shared<std::promise<T>>();
    std::future<T> value = settled->get_future();
    read_fresh([settled](const T& answer) { settled->set_value(answer); });
    return value.get();
  }

  // The value when it is younger than the freshness.
  std::optional<T> fresh() const {
    std::lock_guard lock(mutex_);
    if (!is_fresh()) return std::nullopt;
    return value_->second;
  }

  T refresh() {
    T value = query_();
    store(value);
    return value;
  }

 private:
  bool is_fresh() const { return value_ && clock_.now() - value_->first < fresh_for_; }

  void store(const T& value) {
    std::lock_guard lock(mutex_);
    value_.emplace(clock_.now(), value);
  }

  // Runs with `refreshing_` set; clears it, and answers the callers that
  // waited, once the query has settled.
  void start_refresh() {
    try {
      source_.run(
          [this]() -> SourceLane::Answer {
            auto value = std::make_shared<T>(query_());
            return [this, value] { settle(*value); };
          },
          [this] { settle(T{}); });
    } catch (...) {
      settle(T{});
      throw;
    }
  }

  void settle(const T& value) {
    std::vector<Done> waiting;
    {
      std::lock_guard lock(mutex_);
      value_.emplace(clock_.now(), value);
      waiting.swap(waiting_);
      refreshing_ = false;
    }
    for (const Done& done : waiting) done(value);
  }

  std::function<T()> query_;
  const platform::Clock& clock_;
  std::chrono::milliseconds fresh_for_;
  SourceLane::Source source_;
  mutable std::mutex mutex_;
  std::optional<std::pair<platform::Clock::Instant, T>> value_;
  bool refreshing_ = false;
  std::vector<Done> waiting_;
};

}  // namespace vyk::system
