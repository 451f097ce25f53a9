/*
 * Runs the queued calls of every source one at a time on a worker thread, and writes off any call
 * that overruns its deadline. run queues a call and starts the worker if it is not running. work
 * takes the calls in order, gives each run a fresh id and asks the timer to call deadline_passed
 * with that id. Whichever side first finds running set with a matching id settles the call. If
 * deadline_passed gets there first, it stalls the source, detaches the stuck thread and starts a
 * replacement. When the stuck thread returns, it sees the id no longer matches, lowers stuck_calls
 * and ends. stop waits for that count to reach zero.
 */
#include "system/source_lane.hpp"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <list>
#include <mutex>
#include <thread>

#include "log/guarded.hpp"
#include "log/logging.hpp"
#include "platform/named_thread.hpp"

namespace vyk::system {
namespace {

double seconds_of(SourceLane::Duration duration) {
  return std::chrono::duration<double>(duration).count();
}

}  // namespace

struct SourceLane::Entry {
  std::string name;
  Duration deadline;
  // The rest under State::mutex.
  bool stalled = false;
  bool call_stuck = false;  // a written-off call of this source still runs
  Duration back_off{};      // zero outside a run of missed deadlines
  platform::Clock::Instant retry_from{};
};

struct SourceLane::State : std::enable_shared_from_this<SourceLane::State> {
  State(std::string name, platform::Clock& time, std::string_view target)
      : thread_name(std::move(name)), clock(time), log_target(target) {}

  struct Call {
    Entry* entry;
    std::function<Answer()> query;
    std::function<void()> no_reading;
  };

  const std::string thread_name;
  platform::Clock& clock;
  const std::string log_target;

  mutable std::mutex mutex;
  std::condition_variable wake;
  std::list<Entry> entries;  // stable addresses
  std::deque<Call> queue;
  Timer timer;
  std::thread worker;  // the thread that owns the queue
  bool stopping = false;
  // The call the owner runs.
  bool running = false;
  std::uint64_t running_id = 0;
  Entry* running_entry = nullptr;
  std::function<void()> running_no_reading;
  std::uint64_t next_id = 1;
  // Counts written-off calls whose threads are still inside their query. deadline_passed raises
  // it, the stuck thread lowers it when its query returns, and stop waits for it to reach 0.
  unsigned stuck_calls = 0;

  bool skipped(const Entry& entry) const {
    return entry.stalled && (entry.call_stuck || clock.now() < entry.retry_from);
  }

  // Under the lock.
  void start_worker() {
    // The lambda holds a shared_ptr to the state, so the state outlives the SourceLane while any
    // worker, stuck or not, is still running.
    worker = platform::start_named_thread(thread_name, log_target, "the sources' lane",
                                          [self = shared_from_this()] { self->work(); });
  }

  void work();
  void deadline_passed(std::uint64_t id);
};

namespace {

// Each worker sets this at its start, replacements included, so on_lane_thread can tell whether
// the calling thread is this lane's worker.
thread_local const SourceLane::State* lane_of_this_thread = nullptr;

}  // namespace

void SourceLane::State::work() {
  lane_of_this_thread = this;
  for (;;) {
    Call call;
    std::uint64_t id = 0;
    Timer watch;
    {
      std::unique_lock lock(mutex);
      wake.wait(lock, [&] { return stopping || !queue.empty(); });
      // On stop the worker leaves without draining the queue; stop has already cleared it.
      if (stopping) return;
      call = std::move(queue.front());
      queue.pop_front();
      // A stalled source settles with no_reading at once, outside the lock, and its query never
      // runs.
      if (skipped(*call.entry)) {
        lock.unlock();
        log::guarded(log_target, call.entry->name, call.no_reading);
        continue;
      }
      // Each run gets a new id, so a timer task left over from an earlier call cannot write off a
      // later one.
      id = next_id++;
      running = true;
      running_id = id;
      running_entry = call.entry;
      running_no_reading = std::move(call.no_reading);
      // The timer is copied under the lock so that set_timer can replace it while this call is
      // being watched.
      watch = timer;
    }
    // With no timer set, no deadline is watched, and a call may run for as long as it takes.
    if (watch) {
      // The check holds the state, never the lane: the lane's destructor may
      // run first.
      watch(call.entry->deadline, [weak = weak_from_this(), id] {
        if (auto self = weak.lock()) self->deadline_passed(id);
      });
    }
    Answer answer = log::guarded(log_target, call.entry->name, Answer{}, call.query);
    std::function<void()> settle;
    bool written_off = false;
    {
      std::lock_guard lock(mutex);
      Entry& entry = *call.entry;
      // A matching id with running still set means deadline_passed has not written this call off,
      // so the call settles here.
      if (running && running_id == id) {
        running = false;
        // An empty Answer, such as the Answer{} that log::guarded is given as its fallback,
        // settles the call with no_reading instead.
        settle = answer ? std::move(answer) : std::move(running_no_reading);
        running_no_reading = nullptr;
        if (entry.stalled) log::info(log_target, "{} answers again", entry.name);
        entry.stalled = false;
        entry.back_off = Duration::zero();
      } else {
        written_off = true;
      }
    }
    if (written_off) {
      log::info(log_target, "{} returned after its deadline; it is tried again after its back-off", call.entry->name);
      {
        std::lock_guard lock(mutex);
        call.entry->call_stuck = false;
        --stuck_calls;
      }
      wake.notify_all();
      // deadline_passed has already started a replacement worker that owns the queue, so this
      // thread must not take another call.
      return;  // another thread owns the queue now
    }
    // The settle step runs outside the lock, so it can queue more calls through run, which takes
    // the same non-recursive mutex.
    log::guarded(log_target, call.entry->name, settle);
  }
}

void SourceLane::State::deadline_passed(std::uint64_t id) {
  std::function<void()> no_reading;
  bool first_miss = false;
  std::string name;
  Duration deadline{};
  {
    std::lock_guard lock(mutex);
    // Nothing happens if the call has already finished in time, if a later call is running, or if
    // the lane is stopping.
    if (!running || running_id != id || stopping) return;
    running = false;
    Entry& entry = *running_entry;
    first_miss = entry.back_off == Duration::zero();
    // The back-off starts at 30 s and doubles on each further miss, up to the 10-minute cap: 30 s,
    // 60 s, 120 s, 240 s, 480 s, then 600 s from then on. It returns to zero when a call finishes
    // in time.
    entry.back_off = first_miss ? Duration(kFirstBackOff) : std::min<Duration>(entry.back_off * 2, kLongestBackOff);
    entry.stalled = true;
    entry.call_stuck = true;
    entry.retry_from = clock.now() + entry.back_off;
    ++stuck_calls;
    name = entry.name;
    deadline = entry.deadline;
    no_reading = std::move(running_no_reading);
    running_no_reading = nullptr;
    // The stuck thread ends by itself once its call returns.
    worker.detach();
    try {
      // If the replacement cannot start, worker stays non-joinable, so the next run tries to start
      // a thread again.
      start_worker();
    } catch (const std::exception& error) {
      log::error(log_target, "no thread could take over from {}: {}", name, error.what());
    }
  }
  if (first_miss) {
    log::warn(log_target, "{} did not answer within {:.0f} s; its readings show no reading until it answers again",
              name, seconds_of(deadline));
  }
  // The written-off call settles here, on the timer's thread and outside the lock.
  log::guarded(log_target, name, no_reading);
}

void SourceLane::Source::run(std::function<Answer()> query, std::function<void()> no_reading) const {
  {
    std::lock_guard lock(state_->mutex);
    if (state_->stopping) return;
    state_->queue.push_back(State::Call{entry_, std::move(query), std::move(no_reading)});
    // The worker starts lazily on the first call, or again after a replacement failed to start.
    if (!state_->worker.joinable()) state_->start_worker();
  }
  state_->wake.notify_one();
}

bool SourceLane::Source::stalled_now() const {
  std::lock_guard lock(state_->mutex);
  return state_->skipped(*entry_);
}

const std::string& SourceLane::Source::name() const {
  return entry_->name;
}

bool SourceLane::Source::on_lane_thread() const {
  return lane_of_this_thread == state_.get();
}

SourceLane::SourceLane(std::string thread_name, platform::Clock& clock, std::string_view log_target)
    : state_(std::make_shared<State>(std::move(thread_name), clock, log_target)) {}

void SourceLane::stop() {
  std::thread worker;
  {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
    // Calls dropped from the queue are never settled.
    state_->queue.clear();
    worker = std::move(state_->worker);
  }
  state_->wake.notify_all();
  if (worker.joinable()) {
    // A stop that runs on the worker itself, for example from a settle step, cannot join its own
    // thread, so it detaches it.
    if (worker.get_id() == std::this_thread::get_id()) {
      worker.detach();
    } else {
      worker.join();
    }
  }
  std::unique_lock lock(state_->mutex);
  // This wakes through the notify_all sent when a stuck thread lowers stuck_calls.
  state_->wake.wait(lock, [this] { return state_->stuck_calls == 0; });
}

void SourceLane::set_timer(Timer timer) {
  std::lock_guard lock(state_->mutex);
  state_->timer = std::move(timer);
}

SourceLane::Source SourceLane::add_source(std::string name, Duration deadline) {
  std::lock_guard lock(state_->mutex);
  // The list keeps the address of each entry fixed, so the Entry pointer held in a Source stays
  // valid as more sources are added.
  Entry& entry = state_->entries.emplace_back();
  entry.name = std::move(name);
  entry.deadline = deadline;
  return Source(state_, &entry);
}

unsigned SourceLane::stuck_calls() const {
  std::lock_guard lock(state_->mutex);
  return state_->stuck_calls;
}

}  // namespace vyk::system
