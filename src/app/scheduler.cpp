/*
 * Keeps the scheduled entries in an id-ordered map under one mutex. run_due marks each due entry
 * in flight and hands it to its lane outside the lock. The Done handed to a run calls finished,
 * which moves the deadline on or erases a one-off entry. The timer thread loops between run_due
 * and a condition-variable wait that a new entry, a finished run or stop wakes. A shared Link lets
 * a late Done find the scheduler gone and do nothing.
 */
#include "app/scheduler.hpp"

#include <atomic>
#include <vector>

#include "log/guarded.hpp"
#include "log/logging.hpp"
#include "platform/named_thread.hpp"

namespace vyk::app {

namespace {

// A task whose run ends when it returns.
std::shared_ptr<const std::function<void(Scheduler::Done)>> ending_on_return(std::function<void()> task) {
  // If the task throws, done is not called here; the catch in run_due ends the run instead.
  return std::make_shared<const std::function<void(Scheduler::Done)>>(
      [task = std::move(task)](const Scheduler::Done& done) {
        task();
        done();
      });
}

}  // namespace

Scheduler::Scheduler(platform::Clock& clock) : clock_(clock), link_(std::make_shared<Link>()) {
  link_->scheduler = this;
}

// stop joins the timer thread first. Clearing the Link under its mutex then means that a Done
// racing the destructor either completes finished or sees null.
Scheduler::~Scheduler() {
  stop();
  std::lock_guard lock(link_->mutex);
  link_->scheduler = nullptr;
}

void Scheduler::every(Duration period, Lane lane, std::function<void()> task, std::string name, Missed missed) {
  // The first deadline is one period after the call.
  add(Entry{clock_.now() + period, period, missed, std::move(lane), ending_on_return(std::move(task)),
            std::move(name)});
}

void Scheduler::every_until_done(Duration period, Lane lane, std::function<void(Done)> task, std::string name) {
  add(Entry{clock_.now() + period, period, Missed::catch_up, std::move(lane),
            std::make_shared<const std::function<void(Done)>>(std::move(task)), std::move(name)});
}

void Scheduler::after(Duration delay, Lane lane, std::function<void()> task, std::string name) {
  add(Entry{clock_.now() + delay, std::nullopt, Missed::catch_up, std::move(lane), ending_on_return(std::move(task)),
            std::move(name)});
}

Scheduler::Done Scheduler::done_for(std::uint64_t id) {
  auto ended = std::make_shared<std::atomic<bool>>(false);
  return [link = link_, id, ended] {
    // The shared flag makes only the first call reach finished.
    if (ended->exchange(true)) return;
    std::lock_guard lock(link->mutex);
    if (link->scheduler != nullptr) link->scheduler->finished(id);
  };
}

void Scheduler::add(Entry entry) {
  {
    std::lock_guard lock(mutex_);
    // Ids only grow, so the map scans entries in the order they were added; counting the change
    // wakes the timer thread.
    entries_.emplace(next_id_++, std::move(entry));
    ++changes_;
  }
  changed_.notify_all();
}

std::optional<Scheduler::Instant> Scheduler::run_due() {
  for (;;) {
    struct Due {
      std::uint64_t id;
      Lane lane;
      std::shared_ptr<const std::function<void(Done)>> task;
      std::string name;
    };
    std::vector<Due> due;
    std::optional<Instant> next;
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return std::nullopt;
      const Instant now = clock_.now();
      for (auto& [id, entry] : entries_) {
        // A run still in flight is skipped, which keeps each entry to one run at a time.
        if (entry.in_flight) continue;
        if (entry.deadline <= now) {
          entry.in_flight = true;
          // The due runs are copied so the lanes are called outside the lock. A lane that runs a
          // task at once may call done, and finished locks the same mutex.
          due.push_back(Due{id, entry.lane, entry.task, entry.name});
        } else if (!next || entry.deadline < *next) {
          next = entry.deadline;
        }
      }
    }
    if (due.empty()) return next;
    for (Due& one : due) {
      Done done = done_for(one.id);
      auto run = [done, task = one.task, name = one.name] {
        // A run that throws has ended.
        log::guarded(kRuntimeLogTarget, name, [&] {
          try {
            (*task)(done);
          } catch (...) {
            // The run is ended before rethrowing, so guarded still logs the exception.
            done();
            throw;
          }
        });
      };
      try {
        one.lane(std::move(run));
      } catch (const std::exception& error) {
        log::error(kRuntimeLogTarget, "{} could not be started: {}", one.name, error.what());
        // A lane that refuses the task must still end the run, or the entry would stay in flight
        // forever.
        done();
      }
    }
    // A lane that ran its task at once may have made it due again.
  }
}

void Scheduler::finished(std::uint64_t id) {
  {
    std::lock_guard lock(mutex_);
    auto found = entries_.find(id);
    if (found == entries_.end()) return;
    Entry& entry = found->second;
    // A one-off entry is erased after its single run.
    if (!entry.period) {
      entries_.erase(found);
      return;
    }
    entry.in_flight = false;
    // With catch_up, a deadline still in the past makes the next run_due start the run again at
    // once.
    entry.deadline += *entry.period;
    if (entry.missed == Missed::skip) {
      const Instant now = clock_.now();
      // For example, a period of 3, a new deadline of 13 and now at 17 give (4/3+1)·3 = 6, so the
      // next deadline is 19, the first still to come.
      if (entry.deadline <= now) entry.deadline += ((now - entry.deadline) / *entry.period + 1) * *entry.period;
    }
    ++changes_;
  }
  changed_.notify_all();
}

void Scheduler::start() {
  std::lock_guard lock(mutex_);
  if (started_) return;
  started_ = true;
  timer_thread_ = platform::start_named_thread("vyk-timers", kRuntimeLogTarget, "the timer thread", [this] {
    for (;;) {
      std::uint64_t seen = 0;
      {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        // The change count is read before run_due, so a change made during run_due makes the wait
        // return at once instead of being lost.
        seen = changes_;
      }
      const std::optional<Instant> next = run_due();
      std::unique_lock lock(mutex_);
      // Woken by a new task, a finished run or stop(); otherwise at the deadline.
      const auto changed = [&] { return changes_ != seen || stopping_; };
      if (next) {
        changed_.wait_until(lock, *next, changed);
      } else {
        changed_.wait(lock, changed);
      }
    }
  });
}

void Scheduler::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  // A thread cannot join itself, so a stop called on the timer thread returns without joining.
  if (timer_thread_.joinable() && timer_thread_.get_id() != std::this_thread::get_id()) timer_thread_.join();
}

}  // namespace vyk::app
