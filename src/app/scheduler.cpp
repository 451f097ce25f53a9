#include "app/scheduler.hpp"

#include <vector>

#include "app/task_runtime.hpp"
#include "log/logging.hpp"
#include "system/info_daemon.hpp"

namespace vyk::app {
namespace {

constexpr std::string_view kLogTarget = "vyk_zelt_lib::runtime";

}  // namespace

void Scheduler::every(Duration period, Lane lane, std::function<void()> task, std::string name) {
  add(Entry{clock_.now() + period, period, std::move(lane),
            std::make_shared<const std::function<void()>>(std::move(task)), std::move(name)});
}

void Scheduler::after(Duration delay, Lane lane, std::function<void()> task, std::string name) {
  add(Entry{clock_.now() + delay, std::nullopt, std::move(lane),
            std::make_shared<const std::function<void()>>(std::move(task)), std::move(name)});
}

void Scheduler::add(Entry entry) {
  {
    std::lock_guard lock(mutex_);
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
      std::shared_ptr<const std::function<void()>> task;
      std::string name;
    };
    std::vector<Due> due;
    std::optional<Instant> next;
    {
      std::lock_guard lock(mutex_);
      const Instant now = clock_.now();
      for (auto& [id, entry] : entries_) {
        if (entry.in_flight) continue;
        if (entry.deadline <= now) {
          entry.in_flight = true;
          due.push_back(Due{id, entry.lane, entry.task, entry.name});
        } else if (!next || entry.deadline < *next) {
          next = entry.deadline;
        }
      }
    }
    if (due.empty()) return next;
    for (Due& one : due) {
      auto run = [this, id = one.id, task = one.task, name = one.name] {
        run_task_guarded(*task, name);
        finished(id);
      };
      try {
        one.lane(std::move(run));
      } catch (const std::exception& error) {
        log::error(kLogTarget, "{} could not be started: {}", one.name, error.what());
        finished(one.id);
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
    if (!entry.period) {
      entries_.erase(found);
      return;
    }
    entry.in_flight = false;
    entry.deadline += *entry.period;
    ++changes_;
  }
  changed_.notify_all();
}

void Scheduler::start() {
  {
    std::lock_guard lock(mutex_);
    if (started_) return;
    started_ = true;
  }
  system::start_daemon("vyk-timers", kLogTarget, "failed to spawn the timer thread", [this] {
    for (;;) {
      std::uint64_t seen = 0;
      {
        std::lock_guard lock(mutex_);
        seen = changes_;
      }
      const std::optional<Instant> next = run_due();
      std::unique_lock lock(mutex_);
      // Woken by a new task or a finished run; otherwise at the deadline.
      const auto changed = [&] { return changes_ != seen; };
      if (next) {
        changed_.wait_until(lock, *next, changed);
      } else {
        changed_.wait(lock, changed);
      }
    }
  });
}

}  // namespace vyk::app
