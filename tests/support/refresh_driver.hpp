// Drives a scheduled Refresher step by step: its queries run on a real
// sources' lane, its timer is held here, so `start` runs the first query and
// `step` the next one (whatever pause it asked for), each waited for.
// `pauses` lists the pauses asked for, in order.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "platform/clock.hpp"
#include "system/refreshed_value.hpp"
#include "system/source_lane.hpp"

namespace vyk::testing {

template <typename T>
class RefreshDriver {
 public:
  RefreshDriver(system::CachedValue<T>& cache, system::RefreshPlan<T> plan)
      : sync_(lane_.add_source("sync", std::chrono::minutes(1))),
        refresher_(cache, std::move(plan), lane_.add_source("query", std::chrono::minutes(1))) {}
  ~RefreshDriver() { lane_.stop(); }

  void start() {
    refresher_.start([this](system::SourceLane::Duration delay, std::function<void()> task) {
      std::lock_guard lock(mutex_);
      pauses_.push_back(delay);
      next_ = std::move(task);
    });
    settle();
  }
  void step() {
    std::function<void()> next;
    {
      std::lock_guard lock(mutex_);
      if (!next_) throw std::logic_error("no query scheduled");
      next = std::move(next_);
      next_ = nullptr;
    }
    next();
    settle();
  }
  std::vector<std::chrono::nanoseconds> pauses() {
    std::lock_guard lock(mutex_);
    return {pauses_.begin(), pauses_.end()};
  }

 private:
  // The lane runs its calls in order: once this one has settled, so has the query.
  void settle() {
    (void)sync_.call<bool>([] { return true; }, false);
  }

  platform::ManualClock clock_;
  system::SourceLane lane_{"vyk-test-lane", clock_, "test"};
  system::SourceLane::Source sync_;
  system::Refresher<T> refresher_;
  std::mutex mutex_;
  std::vector<system::SourceLane::Duration> pauses_;
  std::function<void()> next_;
};

}  // namespace vyk::testing
