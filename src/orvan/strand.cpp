/*
 * Serialises tasks on a lane through one shared Queue. post appends a task and, when no drain is
 * running, hands the lane one job running Queue::run. That drain pops tasks under the mutex and
 * runs each outside it.
 */
#include "orvan/strand.hpp"

#include <deque>
#include <mutex>

#include "log/guarded.hpp"

namespace vyk::orvan {

struct Strand::Queue {
  Lane lane;
  std::mutex mutex;
  std::deque<std::function<void()>> tasks;
  bool running = false;  // a task of the lane is running the queue

  static void run(const std::shared_ptr<Queue>& queue) {
    for (;;) {
      std::function<void()> task;
      {
        std::lock_guard lock(queue->mutex);
        if (queue->tasks.empty()) {
          // Cleared under the same lock as the empty check, so a task posted right after sees
          // running false and starts a new drain.
          queue->running = false;
          return;
        }
        task = std::move(queue->tasks.front());
        queue->tasks.pop_front();
      }
      log::guarded("vyk_zelt_lib::orvan::http", "a task of the HTTP replies", task);
    }
  }
};

Strand::Strand(Lane lane) : queue_(std::make_shared<Queue>()) {
  queue_->lane = std::move(lane);
}

void Strand::post(std::function<void()> task) {
  {
    std::lock_guard lock(queue_->mutex);
    queue_->tasks.push_back(std::move(task));
    if (queue_->running) return;
    queue_->running = true;
  }
  try {
    queue_->lane([queue = queue_] { Queue::run(queue); });
  } catch (...) {
    // When the lane refuses the job, running is cleared so a later post tries again. The task
    // stays queued, and the exception reaches the caller.
    std::lock_guard lock(queue_->mutex);
    queue_->running = false;
    throw;
  }
}

}  // namespace vyk::orvan
