/*
 * Runs posted tasks one at a time. Each post appends to a shared queue, and the backing lane is
 * handed one drain task only when the queue goes from idle to busy. The draining flag, guarded by
 * the mutex, allows only one drain at a time. Drain clears the flag and notifies idle once the
 * queue is empty, which is what wait_until_idle waits for.
 */
#include "util/serial_lane.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>

#include "log/guarded.hpp"

namespace vyk {

struct SerialLane::Queue {
  Lane backing;
  std::string log_target;
  std::string what;
  std::mutex mutex;
  std::condition_variable idle;
  std::deque<std::function<void()>> tasks;
  bool draining = false;  // a task of the backing lane runs the queue

  void drain() {
    for (;;) {
      std::function<void()> next;
      {
        std::lock_guard lock(mutex);
        if (tasks.empty()) {
          draining = false;
          idle.notify_all();
          return;
        }
        next = std::move(tasks.front());
        tasks.pop_front();
      }
      // The task runs outside the lock, so it may post again. Its new tasks join this same drain.
      log::guarded(log_target, what, next);
    }
  }
};

SerialLane::SerialLane(Lane backing, std::string log_target, std::string what) : queue_(std::make_shared<Queue>()) {
  queue_->backing = std::move(backing);
  queue_->log_target = std::move(log_target);
  queue_->what = std::move(what);
}

void SerialLane::post(std::function<void()> task) {
  {
    std::lock_guard lock(queue_->mutex);
    queue_->tasks.push_back(std::move(task));
    if (queue_->draining) return;
    queue_->draining = true;
  }
  try {
    queue_->backing([queue = queue_] { queue->drain(); });
  } catch (...) {
    // The backing lane threw, so the flag is cleared. The task stays queued, and a later post
    // schedules a drain again.
    std::lock_guard lock(queue_->mutex);
    queue_->draining = false;
    throw;
  }
}

Lane SerialLane::lane() {
  return [this](std::function<void()> task) { post(std::move(task)); };
}

bool SerialLane::wait_until_idle(std::chrono::milliseconds limit) {
  std::unique_lock lock(queue_->mutex);
  return queue_->idle.wait_for(lock, limit, [this] { return queue_->tasks.empty() && !queue_->draining; });
}

}  // namespace vyk
