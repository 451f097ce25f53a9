// The program's asynchronous runtime: one scheduler for timed tasks and the
// lanes it hands them to, so no kind of work waits on another and none holds
// up the timers, and the one HTTP stack. The service lane takes the
// service's blocking steps (a beat's readings, an update check) and every
// HTTP exchange's callbacks (decoding, JSON reading, the session file), so
// the network thread only moves bytes; requests themselves hold no thread.
// The file writer (AppState::file_writer, a SerialLane) also runs on the
// service lane. The counters' lane (one thread) takes the samples of the
// kernel's counters, which no source that can block ever shares. The
// sources that can block have a lane of their own with deadlines
// (system::SourceLane, in the telemetry).
//
// Every task runs inside a catch-all: an exception is logged at ERROR and
// ends only that task. Thread-safe. The runtime lives until the process ends
// (the process leaves through _exit, so it is never torn down mid-run; tests
// destroy it, which stops the scheduler and the HTTP stack and joins the
// threads).
#pragma once

#include <asio/io_context.hpp>
#include <functional>
#include <string_view>
#include <thread>
#include <vector>

#include "app/scheduler.hpp"
#include "orvan/http_stack.hpp"

namespace vyk::app {

// Named threads ("{name}-0", "{name}-1", ...) running posted tasks, each
// under the catch-all. Destruction joins, as `join` does.
class WorkerPool {
 public:
  WorkerPool(std::string_view name, unsigned threads);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void post(std::function<void()> task, std::string_view what);
  // Runs what is already posted (and what those tasks post), then joins the
  // threads; a task posted later never runs. For the owner; once is enough.
  void join();

 private:
  asio::io_context context_;
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  std::vector<std::thread> threads_;
};

class TaskRuntime {
 public:
  static constexpr unsigned kServiceThreads = 3;

  // `http` configures the HTTP stack; its delivery lane is always the
  // service lane.
  explicit TaskRuntime(unsigned service_threads = kServiceThreads, orvan::HttpStackOptions http = {});
  ~TaskRuntime();
  TaskRuntime(const TaskRuntime&) = delete;
  TaskRuntime& operator=(const TaskRuntime&) = delete;

  // The timed tasks (on the real clock); its timer thread starts with
  // `start_scheduler`.
  Scheduler& scheduler() { return scheduler_; }
  void start_scheduler() { scheduler_.start(); }

  // Runs a task that may block on the service lane.
  void post_service(std::function<void()> task);
  // Runs a sample of the counters (or their first readings) on their lane.
  void post_counters(std::function<void()> task);
  // The two as lanes for the scheduler.
  Lane service_lane();
  Lane counters_lane();
  // Runs a task once its delay has passed, on the timer thread itself: for
  // short steps only (the sources' deadline checks, the scheduled queries'
  // hand-over to their lane).
  using Timer = std::function<void(Scheduler::Duration delay, std::function<void()> task)>;
  Timer timer();

  // The process's one HTTP stack.
  orvan::HttpStack& http() { return http_; }

 private:
  // The destructor stops their threads in its own order; the members then go
  // with nothing of theirs still running.
  Scheduler scheduler_;
  WorkerPool service_;
  WorkerPool counters_;
  orvan::HttpStack http_;
};

}  // namespace vyk::app
