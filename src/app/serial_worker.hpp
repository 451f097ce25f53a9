// One background thread that runs posted tasks one after the other, for work
// that must not hold the UI thread (the daily history's file rewrites, the
// settings' and launch at login's writes). The thread starts with the first
// task and is never stopped: the process ends with _exit, after waiting for
// the writes already posted (`wait_until_idle`). A task that throws is logged
// and the next one runs. Thread-safe.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace vyk::app {

class SerialWorker {
 public:
  explicit SerialWorker(std::string thread_name);
  void post(std::function<void()> task);
  // Waits until every task posted so far has run, for at most `limit`;
  // false when the limit came first.
  bool wait_until_idle(std::chrono::milliseconds limit);

 private:
  struct Queue;
  std::shared_ptr<Queue> queue_;
  std::string thread_name_;
  std::once_flag started_;
};

}  // namespace vyk::app
