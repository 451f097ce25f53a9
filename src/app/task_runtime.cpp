#include "app/task_runtime.hpp"

#include <asio/post.hpp>
#include <string>

#include "log/guarded.hpp"
#include "platform/named_thread.hpp"

namespace vyk::app {

WorkerPool::WorkerPool(std::string_view name, unsigned threads) : work_(asio::make_work_guard(context_)) {
  for (unsigned i = 0; i < threads; ++i) {
    threads_.push_back(platform::start_named_thread(std::string(name) + "-" + std::to_string(i), kRuntimeLogTarget,
                                                    "worker", [this] { context_.run(); }));
  }
}

WorkerPool::~WorkerPool() {
  join();
}

void WorkerPool::join() {
  work_.reset();
  for (auto& thread : threads_) {
    if (thread.joinable()) thread.join();
  }
}

void WorkerPool::post(std::function<void()> task, std::string_view what) {
  asio::post(context_,
             [task = std::move(task), what = std::string(what)] { log::guarded(kRuntimeLogTarget, what, task); });
}

namespace {

orvan::HttpStackOptions delivering_on(orvan::HttpStackOptions options, Lane lane) {
  options.deliver = std::move(lane);
  return options;
}

}  // namespace

TaskRuntime::TaskRuntime(unsigned service_threads, orvan::HttpStackOptions http)
    : scheduler_(platform::system_clock()),
      service_("vyk-svc", service_threads),
      counters_("vyk-counters", 1),
      http_(delivering_on(std::move(http), service_lane())) {}

// The timer thread goes first, so nothing new is handed to the lanes. A run
// already handed over may still be waiting on a lane and start an exchange,
// so the stack is stopped, not destroyed: its exchanges end and their
// outcomes reach the lanes, and a late start is answered at once. The lanes
// then run what they hold and are joined; only after that is the stack torn
// down (with the members), when no thread can reach it any more.
TaskRuntime::~TaskRuntime() {
  scheduler_.stop();
  http_.stop();
  counters_.join();
  service_.join();
}

void TaskRuntime::post_service(std::function<void()> task) {
  service_.post(std::move(task), "task");
}

void TaskRuntime::post_counters(std::function<void()> task) {
  counters_.post(std::move(task), "counters' sample");
}

Lane TaskRuntime::service_lane() {
  return [this](std::function<void()> task) { post_service(std::move(task)); };
}

Lane TaskRuntime::counters_lane() {
  return [this](std::function<void()> task) { post_counters(std::move(task)); };
}

TaskRuntime::Timer TaskRuntime::timer() {
  return [this](Scheduler::Duration delay, std::function<void()> task) {
    scheduler_.after(
        delay, [](const std::function<void()>& run) { run(); }, std::move(task), "telemetry timer");
  };
}

}  // namespace vyk::app
