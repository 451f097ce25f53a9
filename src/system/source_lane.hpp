// The lane of the readers' sources that can block without limit: GPU
// detection and the GPU readings (a driver call, a vendor tool), the disks'
// sizes (a statvfs of every mount), the ping, the CPU temperature and clock
// queries. Their calls run one after another on one thread ("vyk-sources"),
// each with its source's deadline, and never on the thread of the counters'
// samples or of the page.
//
// A call still running at its deadline is written off: one WARN names the
// source, a fresh thread takes over the calls queued behind it (the old one
// ends once the call returns, if it ever does), and the source is stalled:
// its calls give no reading at once, without running, until the written-off
// call has returned and a back-off has passed (30 s, doubling up to 10
// minutes while the source keeps missing its deadline). A call that ends
// within its deadline clears the stall (logged at INFO).
//
// Every call settles exactly once: either its query ran to its end within
// the deadline and the function it answered runs (on the lane's thread), or
// `no_reading` runs (on the thread that wrote the call off, or at once on
// the lane when the source is stalled or the query threw).
//
// Deadlines are watched through a timer (the program's scheduler); until one
// is given no call is written off. Thread-safe. The lane's state outlives the
// object while a written-off call still runs.
#pragma once

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <string_view>

#include "platform/clock.hpp"

namespace vyk::system {

class SourceLane {
 public:
  using Duration = std::chrono::steady_clock::duration;
  // Runs `task` once `delay` has passed (from the timer's own thread).
  using Timer = std::function<void(Duration delay, std::function<void()> task)>;
  // What a query answers: the step that stores its result, run only when
  // the query ended within its deadline.
  using Answer = std::function<void()>;

  static constexpr std::chrono::seconds kFirstBackOff{30};
  static constexpr std::chrono::minutes kLongestBackOff{10};

  struct State;
  struct Entry;

  // One source on a lane; a cheap handle, copied freely.
  class Source {
   public:
    Source() = default;

    // Queues one call (see the lane's comment).
    void run(std::function<Answer()> query, std::function<void()> no_reading) const;

    // The query's value, waiting for it on the calling thread (at most until
    // the deadline writes the call off): for callers off the lane. On the
    // lane's own thread (one source's query asking another) the query runs
    // at once, inside the deadline of the call that asked. `no_reading` when
    // the source is stalled, the query threw or was written off.
    template <typename T>
    T call(std::function<T()> query, T no_reading) const {
      if (on_lane_thread()) {
        if (stalled_now()) return no_reading;
        return query();
      }
      auto settled = std::make_shared<std::promise<T>>();
      std::future<T> value = settled->get_future();
      run([query = std::move(query),
           settled]() -> Answer { return [settled, result = query()] { settled->set_value(result); }; },
          [settled, no_reading] { settled->set_value(no_reading); });
      return value.get();
    }

    // True while its calls give no reading without running.
    bool stalled_now() const;
    const std::string& name() const;
    // True on the lane's own thread.
    bool on_lane_thread() const;

   private:
    friend class SourceLane;
    Source(std::shared_ptr<State> state, Entry* entry) : state_(std::move(state)), entry_(entry) {}

    std::shared_ptr<State> state_;
    Entry* entry_ = nullptr;
  };

  SourceLane(std::string thread_name, platform::Clock& clock, std::string_view log_target);
  ~SourceLane() { stop(); }
  SourceLane(const SourceLane&) = delete;
  SourceLane& operator=(const SourceLane&) = delete;

  // Watches the deadlines from now on.
  void set_timer(Timer timer);

  // A source named `name` (for its log lines) whose calls may run for
  // `deadline`; lives as long as the lane's state.
  Source add_source(std::string name, Duration deadline);

  // Written-off calls that are still running (their threads stuck in them).
  unsigned stuck_calls() const;

  // Stops taking calls (queued ones are dropped unsettled) and waits until
  // no call runs any more, written-off ones included, so what the queries
  // use may go. The program never stops its lane (it ends with _exit);
  // owners that are destroyed (tests) call it first. Once.
  void stop();

 private:
  std::shared_ptr<State> state_;
};

}  // namespace vyk::system
