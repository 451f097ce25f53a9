// The program's one scheduler: tasks at absolute deadlines on an injected
// clock, each handed to the lane its work belongs on (web requests,
// telemetry refreshes, file writes), so the timers never wait on the work.
//
// `every(period, ...)` runs the task at start + k × period (k = 1, 2, ...):
// the deadlines stay on the first schedule, one run of a task is in flight
// at a time, and runs that fell due while one was still in flight (or while
// the scheduler was held up) follow at once, one after another, until the
// schedule has caught up, unless the task skips missed ticks
// (`Missed::skip`, for samplers whose readings cover the time since the last
// one): then one run stands for every tick that ended meanwhile, and the next
// deadline is the first one of the schedule still to come. `after(delay,
// ...)` runs a task once.
// `every_until_done` is `every` for a task whose run goes on after it
// returns (a request in flight): the run ends when the task calls the `done`
// it was given, and only then may the next run start.
//
// `run_due` hands every due task to its lane and answers the next deadline;
// the program's timer thread (`start`) calls it at each deadline, tests call
// it themselves after moving a manual clock, so nothing sleeps. A task that
// throws is logged at ERROR and its schedule goes on. Thread-safe.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "platform/clock.hpp"
#include "util/lane.hpp"

namespace vyk::app {

inline constexpr std::string_view kRuntimeLogTarget = "vyk_zelt_lib::runtime";

// What a periodic task does with the ticks that ended while a run was in
// flight or the scheduler was held up.
enum class Missed { catch_up, skip };

class Scheduler {
 public:
  using Instant = platform::Clock::Instant;
  using Duration = std::chrono::steady_clock::duration;

  explicit Scheduler(platform::Clock& clock);
  ~Scheduler();
  Scheduler(const Scheduler&) = delete;
  Scheduler& operator=(const Scheduler&) = delete;

  // Ends a run of `every_until_done`; the first call counts, from any thread.
  using Done = std::function<void()>;

  void every(Duration period, Lane lane, std::function<void()> task, std::string name,
             Missed missed = Missed::catch_up);
  void every_until_done(Duration period, Lane lane, std::function<void(Done)> task, std::string name);
  void after(Duration delay, Lane lane, std::function<void()> task, std::string name);

  // Hands every due task to its lane; the earliest deadline still to come
  // (nullopt when nothing waits).
  std::optional<Instant> run_due();

  // Starts the timer thread ("vyk-timers"), which waits for each deadline
  // (on the steady clock: start it only with the real clock); once.
  void start();
  // Ends the timer thread: no task is handed to a lane any more. Runs
  // already handed over still finish.
  void stop();

 private:
  struct Entry {
    Instant deadline;
    std::optional<Duration> period;  // none for a one-off
    Missed missed = Missed::catch_up;
    Lane lane;
    std::shared_ptr<const std::function<void(Done)>> task;
    std::string name;
    bool in_flight = false;
  };
  // Lets a run's `done` reach the scheduler only while it exists.
  struct Link {
    std::mutex mutex;
    Scheduler* scheduler = nullptr;
  };

  void add(Entry entry);
  void finished(std::uint64_t id);
  Done done_for(std::uint64_t id);

  platform::Clock& clock_;
  std::shared_ptr<Link> link_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::uint64_t, Entry> entries_;
  std::uint64_t next_id_ = 0;
  std::uint64_t changes_ = 0;  // counts new tasks and finished runs, for the timer thread
  bool started_ = false;
  bool stopping_ = false;
  std::thread timer_thread_;
};

}  // namespace vyk::app
