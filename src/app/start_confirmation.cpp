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

// Puts the old version of `update` back and starts it in this copy's place;
// returns only when the old file could not be put back.
void start_old_version(const RunningCopy& copy, platform::UpdateOnTrial& update) {
  const std::string why = "version " + copy.version + " did not confirm that it runs at an earlier start";
  if (auto back = update.put_old_version_back(); !back) {
    log::warn(kUpdateLogTarget, "{}, and the old version could not be put back: {}; this version runs on", why,
              back.error().message());
    return;
  }
  update.discard();
  if (copy.release_claim) copy.release_claim();
  auto started = platform::start_detached(copy.executable, copy.args);
  if (!started) {
    log::warn(kUpdateLogTarget, "{}; the old version was put back but could not be started: {}", why,
              started.error().message());
    platform::exit_process_now(101);
  }
  log::warn(kUpdateLogTarget, "{}; the old version was put back and starts now", why);
  platform::exit_process_now(0);
}

}  // namespace

StartConfirmation::StartConfirmation(std::string version, std::vector<platform::UpdateOnTrial> updates)
    : version_(std::move(version)), updates_(std::move(updates)) {}

void StartConfirmation::confirm() {
  if (updates_.empty()) return;
  auto updates = std::exchange(updates_, {});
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
    auto first_start = update.record_start();
    if (!first_start) {
      log::warn(kUpdateLogTarget, "could not record the start of version {}: {}", copy.version,
                first_start.error().message());
    }
    // A first start, or one whose old copy still waits (it decides), goes on
    // and confirms once it is up.
    if (!first_start || *first_start || update.old_copy_waiting()) {
      on_trial.push_back(std::move(update));
    } else if (!update.old_file_kept()) {
      update.discard();  // its old copy ended before it swapped the new file in
    } else {
      start_old_version(copy, update);
      on_trial.push_back(std::move(update));
    }
  }
  return StartConfirmation(copy.version, std::move(on_trial));
}

}  // namespace vyk::app
