// The program's asynchronous runtime: one asio io_context run by one thread
// per logical processor for timers and short tasks, and a small pool for
// blocking work (web requests) so it never holds up the timers.
//
// Every task runs inside a catch-all: an exception is logged at ERROR and
// ends only that task. Thread-safe. The runtime lives until the process ends
// (the process leaves through _exit, so it is never torn down mid-run; tests
// destroy it, which stops and joins the threads).
#pragma once

#include <asio/io_context.hpp>
#include <asio/thread_pool.hpp>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

namespace vyk::app {

class TaskRuntime {
 public:
  explicit TaskRuntime(unsigned threads = std::max(1u, std::thread::hardware_concurrency()),
                       unsigned blocking_threads = 4);
  ~TaskRuntime();
  TaskRuntime(const TaskRuntime&) = delete;
  TaskRuntime& operator=(const TaskRuntime&) = delete;

  asio::io_context& context() { return context_; }

  // Runs a short task on a runtime thread.
  void post(std::function<void()> task);
  // Runs a task that may block (a web request) on the blocking pool.
  void post_blocking(std::function<void()> task);

 private:
  asio::io_context context_;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work_;
  std::vector<std::thread> threads_;
  asio::thread_pool blocking_;
};

// Runs a task, logging and swallowing anything it throws.
void run_task_guarded(const std::function<void()>& task, std::string_view what);

}  // namespace vyk::app
