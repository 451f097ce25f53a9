#include "app/task_runtime.hpp"

#include <asio/post.hpp>
#include <exception>
#include <string>

#include "log/logging.hpp"
#include "platform/thread_name.hpp"

namespace vyk::app {
namespace {

constexpr std::string_view kLogTarget = "vyk_zelt_lib::runtime";
// Two, so a hung GPU source does not also hold the disks' refresh.
constexpr unsigned kTelemetryThreads = 2;

}  // namespace

void run_task_guarded(const std::function<void()>& task, std::string_view what) {
  try {
    task();
  } catch (const std::exception& error) {
    log::error(kLogTarget, "{} failed: {}", what, error.what());
  } catch (...) {
    log::error(kLogTarget, "{} failed", what);
  }
}

TaskRuntime::TaskRuntime(unsigned threads, unsigned blocking_threads)
    : work_(asio::make_work_guard(context_)),
      blocking_(blocking_threads),
      telemetry_(kTelemetryThreads),
      scheduler_(platform::system_clock()) {
  for (unsigned i = 0; i < threads; ++i) {
    threads_.emplace_back([this, i] {
      const std::string name = "vyk-rt-" + std::to_string(i);
      platform::name_current_thread(name);
      for (;;) {
        try {
          context_.run();
          return;
        } catch (const std::exception& error) {
          log::error(kLogTarget, "runtime task failed: {}", error.what());
        } catch (...) {
          log::error(kLogTarget, "runtime task failed");
        }
      }
    });
  }
}

TaskRuntime::~TaskRuntime() {
  work_.reset();
  context_.stop();
  for (auto& thread : threads_) thread.join();
  blocking_.join();
  telemetry_.join();
}

void TaskRuntime::post(std::function<void()> task) {
  asio::post(context_, [task = std::move(task)] { run_task_guarded(task, "task"); });
}

void TaskRuntime::post_blocking(std::function<void()> task) {
  asio::post(blocking_, [task = std::move(task)] { run_task_guarded(task, "task"); });
}

void TaskRuntime::post_telemetry(std::function<void()> task) {
  asio::post(telemetry_, [task = std::move(task)] { run_task_guarded(task, "telemetry refresh"); });
}

}  // namespace vyk::app
