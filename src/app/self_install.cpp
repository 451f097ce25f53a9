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

// Waits until the new copy has confirmed that it runs: success then. When
// it ends, the deadline passes or this process is asked to end, the marker
// is taken back, and why the new copy did not start; a confirmation at that
// very moment still counts (the marker goes only once).
Result<void> wait_for_confirmation(platform::PendingUpdate& pending, platform::DetachedProcess& copy,
                                   std::chrono::milliseconds deadline, const platform::StopRequestWatch& stop) {
  const auto until = Clock::now() + deadline;
  for (;;) {
    if (pending.confirmed()) return {};
    std::string reason;
    if (copy.has_ended()) {
      reason = "it ended before confirming that it runs";
    } else if (stop.requested()) {
      reason = "the old version was asked to end while it waited for the confirmation";
    } else if (Clock::now() >= until) {
      reason = "it did not confirm that it runs within " + std::to_string(deadline.count()) + " ms";
    }
    if (!reason.empty()) {
      if (!pending.take_back()) return {};
      return Error(reason);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// Puts the old file back and takes the claim again after a new copy that
// did not confirm; the failure.
Error roll_back(const SelfInstallTarget& target, const std::filesystem::path& kept, std::string_view version,
                const Error& reason, const platform::StopRequestWatch& stop) {
  const bool ending = stop.requested();
  std::string outcome = ending ? "the old version was put back; ending as asked"
                               : "the old version was put back and runs on; it is not installed again in this run";
  if (auto restored = platform::restore_executable(kept, target.executable); !restored) {
    outcome = "the old version could not be put back: " + restored.error().message() +
              (ending ? "; ending as asked" : "; it is not installed again in this run");
  }
  if (target.instance.reclaim) target.instance.reclaim();
  log::warn(kUpdateLogTarget, "the new version {} did not start: {}; {}", version, reason.message(), outcome);
  return Error("the new version did not start: " + reason.message());
}

// Swaps the package in, starts the new copy and waits for its confirmation:
// success once it has confirmed; else the old file is back (as far as it
// can be), and why. The marker and the start record are gone on return.
Result<void> hand_over(const SelfInstallTarget& target, platform::StagedFile& package, std::string_view version,
                       const platform::StopRequestWatch& stop) {
  auto pending = platform::PendingUpdate::create(target.executable);
  if (!pending) return pending.error();

  auto swapped = platform::swap_in_executable(package.path(), target.executable);
  if (!swapped) return swapped.error();
  package.keep();  // it is the program's file now
  const std::filesystem::path& kept = *swapped;

  if (target.instance.release) target.instance.release();
  auto copy = platform::start_detached(target.executable, target.args);
  if (!copy) return roll_back(target, kept, version, copy.error(), stop);
  if (auto confirmed = wait_for_confirmation(*pending, *copy, target.confirm_deadline, stop); !confirmed) {
    copy->stop();
    return roll_back(target, kept, version, confirmed.error(), stop);
  }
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
    if (!handed_over && stop.requested()) stop.end_as_asked();
    if (!handed_over) return handed_over;
  }
  log::info(kUpdateLogTarget, "new version started; exiting");
  if (target.exit) target.exit();
  platform::exit_process_now(0);
}

UpdaterSettings program_updater_settings(const config::UpdaterConfig& config, InstanceHold instance,
                                         std::vector<std::string> args, ExitPath exit, bool install_enabled) {
  UpdaterSettings settings;
  settings.endpoint = config.endpoint;
  settings.public_key = config.public_key;
  settings.download_limits = package_download_limits(config);
  settings.running_version = std::string(build::version);
  settings.updatable = []() -> Result<void> {
    const auto executable = platform::own_executable();
    if (!executable) return Error("the program's own file cannot be found");
    return platform::replacement_blocked(*executable);
  };
  settings.staging_beside = []() -> Result<std::filesystem::path> {
    if (auto executable = platform::own_executable()) return std::move(*executable);
    return Error("the program's own file cannot be found");
  };
  const auto confirm_deadline = config.start_confirm_deadline.value_or(kStartConfirmDeadline);
  settings.install = [instance = std::move(instance), args = std::move(args), exit = std::move(exit), install_enabled,
                      confirm_deadline](platform::StagedFile& package, std::string_view version) -> Result<void> {
    if (!install_enabled) return {};
    const auto executable = platform::own_executable();
    if (!executable) return Error("the program's own file cannot be found");
    return install_over_self(SelfInstallTarget{*executable, args, instance, exit, confirm_deadline}, package, version);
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
