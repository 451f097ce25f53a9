// The program's asynchronous runtime: one scheduler for timed tasks, one
// asio io_context run by one thread
// per logical processor for timers and short tasks, and separate lanes for
// work that blocks, so no kind of work waits on another and none holds up
// the timers: a small pool for web requests, and one for the telemetry
// readers' refreshes (GPU sources, disk sizes). File writes have their own
// writer (AppState::file_writer).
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

#include "app/scheduler.hpp"

namespace vyk::app {

class TaskRuntime {
 public:
  explicit TaskRuntime(unsigned threads = std::max(1u, std::thread::hardware_concurrency()),
                       unsigned blocking_threads = 4);
  ~TaskRuntime();
  TaskRuntime(const TaskRuntime&) = delete;
  TaskRuntime& operator=(const TaskRuntime&) = delete;

  asio::io_context& context() { return context_; }
  // The timed tasks (on the real clock); its timer thread starts with
  // `start_scheduler`.
  Scheduler& scheduler() { return scheduler_; }
  void start_scheduler() { scheduler_.start(); }

  // Runs a short task on a runtime thread.
  void post(std::function<void()> task);
  // Runs a task that may block (a web request) on the blocking pool.
  void post_blocking(std::function<void()> task);
  // Runs a telemetry refresh on its own lane.
  void post_telemetry(std::function<void()> task);

 private:
  asio::io_context context_;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work_;
  std::vector<std::thread> threads_;
  asio::thread_pool blocking_;
  asio::thread_pool telemetry_;
  Scheduler scheduler_;
};

// Runs a task, logging and swallowing anything it throws.
void run_task_guarded(const std::function<void()>& task, std::string_view what);

}  // namespace vyk::app
