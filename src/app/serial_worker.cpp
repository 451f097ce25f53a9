/*
 * Runs posted tasks in order on one detached thread, which the first post starts. The shared Queue
 * is the only state the thread and its callers share, guarded by its mutex: wake signals a new
 * task and idle a finished one.
 */
#include "app/serial_worker.hpp"

#include <condition_variable>
#include <deque>

#include "app/scheduler.hpp"
#include "log/guarded.hpp"
#include "platform/named_thread.hpp"

namespace vyk::app {

struct SerialWorker::Queue {
  std::mutex mutex;
  std::condition_variable wake;
  std::condition_variable idle;
  std::deque<std::function<void()>> tasks;
  bool running = false;
};

SerialWorker::SerialWorker(std::string thread_name)
    : queue_(std::make_shared<Queue>()), thread_name_(std::move(thread_name)) {}

void SerialWorker::post(std::function<void()> task) {
  {
    std::lock_guard lock(queue_->mutex);
    queue_->tasks.push_back(std::move(task));
  }
  queue_->wake.notify_one();
  // Because call_once comes after the push, the first task is already queued when the thread
  // starts; later posts only notify.
  std::call_once(started_, [this] {
    // The thread keeps the queue alive, so it never outlives what it reads.
    platform::start_named_thread(thread_name_, kRuntimeLogTarget, "the writer", [queue = queue_] {
      for (;;) {
        std::function<void()> next;
        {
          std::unique_lock lock(queue->mutex);
          queue->wake.wait(lock, [&] { return !queue->tasks.empty(); });
          next = std::move(queue->tasks.front());
          queue->tasks.pop_front();
          queue->running = true;
        }
        log::guarded(kRuntimeLogTarget, "background write", next);
        {
          std::lock_guard lock(queue->mutex);
          queue->running = false;
        }
        queue->idle.notify_all();
      }
    }).detach();
  });
}

bool SerialWorker::wait_until_idle(std::chrono::milliseconds limit) {
  std::unique_lock lock(queue_->mutex);
  // Idle needs both an empty queue and no task running, because a task is popped before it runs
  // and running is cleared only after it.
  return queue_->idle.wait_for(lock, limit, [this] { return queue_->tasks.empty() && !queue_->running; });
}

}  // namespace vyk::app
