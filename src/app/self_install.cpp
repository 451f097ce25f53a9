#include "app/self_install.hpp"

#include <memory>
#include <string>
#include <thread>

#include "app/update_loop.hpp"
#include "build_settings.hpp"
#include "log/escaped.hpp"
#include "log/logging.hpp"
#include "platform/pending_update.hpp"
#include "platform/process.hpp"
#include "platform/process_exit.hpp"
#include "platform/self_update.hpp"
#include "platform/stop_request.hpp"

namespace vyk::app {
namespace {

using Clock = std::chrono::steady_clock;

// Success when the staged file runs here and names the offered version;
// else why it cannot take the program's place.
Result<void> runs_here(const std::filesystem::path& staged, std::string_view version) {
  platform::ProcessOptions options;
  options.timeout = kVersionCheckDeadline;
  options.max_output = 4096;
  const auto answer = platform::run_process({staged.string(), "--version"}, options);
  switch (answer.outcome) {
    case platform::ProcessOutcome::not_started: return Error(answer.error);
    case platform::ProcessOutcome::timed_out:
      return Error("it did not answer within " + std::to_string(kVersionCheckDeadline.count()) + " s");
    case platform::ProcessOutcome::too_much_output:
    case platform::ProcessOutcome::failed: return Error(answer.error);
    case platform::ProcessOutcome::exited: break;
  }
  if (!answer.succeeded()) return Error("it ended with code " + std::to_string(answer.exit_code));
  if (!answers_version(answer.output, version)) {
    return Error("it answered \"" + log::escaped(answer.output.substr(0, 80)) + "\"");
  }
  return {};
}

// How a new copy that did not confirm ends this process's wait.
enum class Ending {
  runs_on,           // this process answers launches again and runs on
  as_signal_asked,   // this process was asked to end (SIGTERM, SIGINT)
  as_the_user_asked  // the user ended the new copy: this process ends too
};

struct NotStarted {
  std::string reason;
  Ending ending = Ending::runs_on;
  bool swapped = true;  // false: the program's file was never replaced
};

// Waits until the new copy has confirmed that it runs: success then. When
// it ends, the deadline passes or this process is asked to end, the update
// is taken back (its marker becomes the rollback record), and why the new
// copy did not start; a confirmation at that very moment still counts (the
// marker goes only once).
Result<void, NotStarted> wait_for_confirmation(platform::PendingUpdate& pending, platform::DetachedProcess& copy,
                                               std::chrono::milliseconds deadline,
                                               const platform::StopRequestWatch& stop) {
  const auto until = Clock::now() + deadline;
  for (;;) {
    if (pending.confirmed()) return {};
    NotStarted not_started;
    if (copy.has_ended()) {
      if (copy.ended_as_asked()) {
        not_started = {"it was ended before it confirmed that it runs", Ending::as_the_user_asked};
      } else {
        not_started = {"it ended before confirming that it runs", Ending::runs_on};
      }
    } else if (stop.requested()) {
      not_started = {"the old version was asked to end while it waited for the confirmation", Ending::as_signal_asked};
    } else if (Clock::now() >= until) {
      not_started = {"it did not confirm that it runs within " + std::to_string(deadline.count()) + " ms",
                     Ending::runs_on};
    }
    if (!not_started.reason.empty()) {
      if (!pending.take_back()) return {};
      return not_started;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// After the update was taken back: puts the old file back (also over the
// running new file), then stops the new copy, then removes the rollback
// record and what is left of the new file, and answers launches again. A
// restore that fails keeps both files and the record, for the next start,
// with one ERROR naming them.
NotStarted roll_back(const SelfInstallTarget& target, platform::PendingUpdate& pending,
                     const std::filesystem::path& kept, platform::DetachedProcess* copy, std::string_view version,
                     NotStarted not_started) {
  const auto restored = platform::restore_executable(kept, target.executable);
  if (copy != nullptr && !copy->stop()) {
    log::warn(kUpdateLogTarget, "the new version {} did not end within {} s of being stopped", version,
              std::chrono::duration_cast<std::chrono::seconds>(platform::DetachedProcess::kStopDeadline).count());
  }
  const char* ending =
      not_started.ending == Ending::runs_on ? "runs on; it is not installed again in this run" : "ending as asked";
  if (restored) {
    pending.rolled_back();
    platform::remove_replaced_copies(target.executable);  // what the stopped copy's file left
    log::warn(kUpdateLogTarget, "the new version {} did not start: {}; the old version was put back{}", version,
              not_started.reason,
              not_started.ending == Ending::runs_on ? std::string(" and ") + ending : std::string("; ") + ending);
  } else {
    log::error(kUpdateLogTarget,
               "the new version {} did not start: {}; the old version could not be put back from {} to {}: {}; both "
               "files are kept and the next start puts it back; this version {}",
               version, not_started.reason, kept.string(), target.executable.string(), restored.error().message(),
               ending);
  }
  if (target.instance != nullptr && not_started.ending == Ending::runs_on) {
    if (auto resumed = target.instance->resume(); !resumed) {
      log::warn(kUpdateLogTarget, "could not claim the single instance again: {}", resumed.error().message());
    }
  }
  return not_started;
}

// Swaps the package in, starts the new copy with the claim and waits for
// its confirmation: success once it has confirmed; else the update is
// taken back and the old file is back (as far as it can be), and why. The
// marker and the start record are gone on return.
Result<void, NotStarted> hand_over(const SelfInstallTarget& target, platform::StagedFile& package,
                                   std::string_view version, const platform::StopRequestWatch& stop) {
  auto pending = platform::PendingUpdate::create(target.executable);
  if (!pending) return NotStarted{pending.error().message(), Ending::runs_on, false};

  auto swapped = platform::swap_in_executable(package.path(), target.executable);
  if (!swapped) return NotStarted{swapped.error().message(), Ending::runs_on, false};
  package.keep();  // it is the program's file now
  const std::filesystem::path& kept = *swapped;

  if (target.instance != nullptr) target.instance->pause();
  auto copy = platform::start_detached(target.executable, target.args, target.instance);
  if (!copy) {
    (void)pending->take_back();
    return roll_back(target, *pending, kept, nullptr, version, {copy.error().message()});
  }
  auto confirmed = wait_for_confirmation(*pending, *copy, target.confirm_deadline, stop);
  if (!confirmed) return roll_back(target, *pending, kept, &*copy, version, std::move(confirmed).error());
  platform::discard_file(kept);  // where the system lets a running file go; else the new copy removes it
  return {};
}

}  // namespace

bool answers_version(std::string_view output, std::string_view version) {
  const std::string expected = version_answer(version);
  if (output == expected) return true;
  std::string with_return = expected;
  with_return.insert(with_return.size() - 1, 1, '\r');
  return output == with_return;
}

std::string version_answer(std::string_view version) {
  return "VYK ZELT v" + std::string(version) + "\n";
}

Result<void> install_over_self(const SelfInstallTarget& target, platform::StagedFile& package,
                               std::string_view version) {
  if (auto runs = runs_here(package.path(), version); !runs) {
    return Error("the new version does not run here: " + runs.error().message());
  }
  {
    // A request to end this process while the update is on trial puts the
    // old file back before the process ends.
    platform::StopRequestWatch stop;
    auto handed_over = hand_over(target, package, version, stop);
    if (!handed_over) {
      const NotStarted& not_started = handed_over.error();
      if (not_started.ending == Ending::as_signal_asked) stop.end_as_asked();
      if (not_started.ending == Ending::as_the_user_asked) {
        if (target.exit) target.exit();
        platform::exit_process_now(0);
      }
      return Error(not_started.swapped ? "the new version did not start: " + not_started.reason : not_started.reason);
    }
  }
  log::info(kUpdateLogTarget, "new version started; exiting");
  if (target.exit) target.exit();
  platform::exit_process_now(0);
}

UpdaterSettings program_updater_settings(const config::UpdaterConfig& config, ProgramInstall install,
                                         bool install_enabled) {
  UpdaterSettings settings;
  settings.endpoint = config.endpoint;
  settings.public_key = config.public_key;
  settings.download_limits = package_download_limits(config);
  settings.running_version = std::string(build::version);
  const auto executable = install.executable;
  settings.updatable = [executable, unconfirmed = install.unconfirmed]() -> Result<void> {
    if (!executable) return Error("the program's own file could not be told at start");
    if (unconfirmed && unconfirmed()) return Error("this version has not yet confirmed that it runs");
    return platform::replacement_blocked(*executable);
  };
  settings.staging_beside = [executable]() -> Result<std::filesystem::path> {
    if (executable) return *executable;
    return Error("the program's own file could not be told at start");
  };
  const auto confirm_deadline = config.start_confirm_deadline.value_or(kStartConfirmDeadline);
  settings.install = [install = std::move(install), install_enabled, confirm_deadline](
                         platform::StagedFile& package, std::string_view version) -> Result<void> {
    if (!install_enabled) return {};
    if (!install.executable) return Error("the program's own file could not be told at start");
    const std::vector<std::string> args = install.new_copy_args ? install.new_copy_args() : std::vector<std::string>{};
    return install_over_self(
        SelfInstallTarget{*install.executable, args, install.instance, install.exit, confirm_deadline}, package,
        version);
  };
  return settings;
}

void schedule_program_update_loop(Scheduler& scheduler, const Lane& lane, UpdaterSettings settings,
                                  std::optional<std::string> interval_secs, EventSink emit) {
  auto shared = std::make_shared<UpdaterSettings>(std::move(settings));
  auto refused = std::make_shared<RefusedUpdates>();
  UpdateLoopHooks hooks;
  hooks.check = [shared, refused, emit = std::move(emit)] {
    (void)check_for_updates([&] { return make_updater(*shared); }, emit, *refused, shared->running_version);
  };
  hooks.read_period_env = [interval_secs = std::move(interval_secs)] { return interval_secs; };
  schedule_update_loop(scheduler, lane, std::move(hooks));
}

}  // namespace vyk::app
