#include "app/start_confirmation.hpp"

#include <chrono>
#include <exception>
#include <thread>
#include <utility>

#include "app/update_check.hpp"
#include "log/logging.hpp"
#include "platform/named_thread.hpp"
#include "platform/process_exit.hpp"
#include "platform/self_update.hpp"

namespace vyk::app {
namespace {

// Runs `remove` until it reports that nothing is left: at once, then on a
// thread of its own for a while (on Windows the old version's file can go
// only once the old version has ended, within moments of the confirmation).
void remove_until_gone(const std::function<bool()>& remove) {
  if (remove()) return;
  try {
    platform::start_named_thread("vyk-update-tidy", kUpdateLogTarget, "removing the replaced version", [remove] {
      for (int attempt = 0; attempt < 150 && !remove(); ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
      }
    }).detach();
  } catch (const std::exception&) {
    // No thread: the next start removes it.
  }
}

// Puts the old version of `update` back and starts it in this copy's place,
// given this copy's claim, saying `why`; returns only when the old file
// could not be put back (both files then stay as they are).
void start_old_version(const RunningCopy& copy, platform::UpdateOnTrial& update, const std::string& why) {
  if (auto back = update.put_old_version_back(); !back) {
    log::error(kUpdateLogTarget,
               "{}, and the old version could not be put back from {} to {}: {}; this version runs on", why,
               update.kept_path().string(), copy.executable.string(), back.error().message());
    return;
  }
  update.discard();
  if (copy.instance != nullptr) copy.instance->pause();
  auto started = platform::start_detached(copy.executable, copy.args, copy.instance);
  if (!started) {
    log::warn(kUpdateLogTarget, "{}; the old version was put back but could not be started: {}", why,
              started.error().message());
    platform::exit_process_now(101);
  }
  log::warn(kUpdateLogTarget, "{}; the old version was put back and starts now", why);
  platform::exit_process_now(0);
}

// A kept file that is not the user's own regular file is never put back or
// removed: the update's files go, the kept one stays.
void discard_foreign(platform::UpdateOnTrial& update) {
  log::warn(kUpdateLogTarget, "{} is not a file of this user's; the update beside it is discarded",
            update.kept_path().string());
  update.discard();
}

// An update the old copy took back: the old version goes back in place
// unless the old copy is still at it or has done it.
void finish_rollback(const RunningCopy& copy, platform::UpdateOnTrial& update) {
  if (update.old_copy_waiting()) return;
  switch (update.kept_file()) {
    case platform::UpdateOnTrial::KeptFile::none: update.discard(); return;  // the old file is back
    case platform::UpdateOnTrial::KeptFile::foreign: discard_foreign(update); return;
    case platform::UpdateOnTrial::KeptFile::own:
      start_old_version(copy, update, "version " + copy.version + " was being taken back when the old version ended");
      return;
  }
}

}  // namespace

StartConfirmation::StartConfirmation(std::string version, std::vector<platform::UpdateOnTrial> updates)
    : version_(std::move(version)),
      updates_(std::move(updates)),
      unconfirmed_(std::make_shared<std::atomic<bool>>(!updates_.empty())) {}

void StartConfirmation::confirm() {
  if (updates_.empty()) return;
  auto updates = std::exchange(updates_, {});
  *unconfirmed_ = false;
  for (auto& update : updates) {
    if (!update.confirm()) {
      log::info(kUpdateLogTarget, "version {} is up, but the old version took the update back", version_);
      return;
    }
  }
  log::info(kUpdateLogTarget, "version {} runs; the update is confirmed", version_);
  remove_until_gone([updates]() mutable {
    bool all_gone = true;
    for (auto& update : updates) all_gone = update.remove_old_file() && all_gone;
    return all_gone;
  });
}

StartConfirmation take_over_pending_update(const RunningCopy& copy) {
  auto found = platform::UpdateOnTrial::find(copy.executable);
  if (found.empty()) {
    remove_until_gone([executable = copy.executable] { return platform::remove_replaced_copies(executable); });
    return {};
  }
  std::vector<platform::UpdateOnTrial> on_trial;
  for (auto& update : found) {
    if (update.taken_back()) {
      finish_rollback(copy, update);
      continue;
    }
    const bool waiting = update.old_copy_waiting();
    switch (update.kept_file()) {
      case platform::UpdateOnTrial::KeptFile::none:
        // Nothing was swapped in: the install ended before its swap. While
        // its old copy still waits, that copy decides.
        if (!waiting) update.discard();
        continue;
      case platform::UpdateOnTrial::KeptFile::foreign: discard_foreign(update); continue;
      case platform::UpdateOnTrial::KeptFile::own: break;
    }
    auto first_start = update.record_start();
    if (!first_start) {
      log::warn(kUpdateLogTarget, "could not record the start of version {}: {}", copy.version,
                first_start.error().message());
    }
    // A first start, or one whose old copy still waits (it decides), goes on
    // and confirms once it is up.
    if (!first_start || *first_start || waiting) {
      on_trial.push_back(std::move(update));
    } else {
      start_old_version(copy, update, "version " + copy.version + " did not confirm that it runs at an earlier start");
    }
  }
  return StartConfirmation(copy.version, std::move(on_trial));
}

}  // namespace vyk::app
