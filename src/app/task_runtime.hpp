// The program's asynchronous runtime: one scheduler for timed tasks and
// separate lanes for work that may block, so no kind of work waits on
// another and none holds up the timers: one for the service's blocking steps
// (a beat's readings, an update check; requests themselves hold no thread,
// they wait on the HTTP stack), and one for the telemetry readers' refreshes
// (GPU sources, disk sizes). File writes have their own writer
// (AppState::file_writer).
//
// Every task runs inside a catch-all: an exception is logged at ERROR and
// ends only that task. Thread-safe. The runtime lives until the process ends
// (the process leaves through _exit, so it is never torn down mid-run; tests
// destroy it, which stops the scheduler and joins the threads).
#pragma once

#include <asio/io_context.hpp>
#include <functional>
#include <string_view>
#include <thread>
#include <vector>

#include "app/scheduler.hpp"

namespace vyk::app {

// Named threads ("{name}-0", "{name}-1", ...) running posted tasks, each
// under the catch-all. Destruction runs what is already posted, then joins.
class WorkerPool {
 public:
  WorkerPool(std::string_view name, unsigned threads);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void post(std::function<void()> task, std::string_view what);

 private:
  asio::io_context context_;
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  std::vector<std::thread> threads_;
};

class TaskRuntime {
 public:
  explicit TaskRuntime(unsigned service_threads = 4);
  ~TaskRuntime();
  TaskRuntime(const TaskRuntime&) = delete;
  TaskRuntime& operator=(const TaskRuntime&) = delete;

  // The timed tasks (on the real clock); its timer thread starts with
  // `start_scheduler`.
  Scheduler& scheduler() { return scheduler_; }
  void start_scheduler() { scheduler_.start(); }

  // Runs a task that may block on the service lane.
  void post_service(std::function<void()> task);
  // Runs a telemetry refresh on its own lane.
  void post_telemetry(std::function<void()> task);
  // The two as lanes for the scheduler.
  Lane service_lane();
  Lane telemetry_lane();

 private:
  Scheduler scheduler_;  // first, so it outlives the runs still on the lanes
  WorkerPool service_;
  WorkerPool telemetry_;
};

}  // namespace vyk::app
