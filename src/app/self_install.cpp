#include "app/self_install.hpp"

#include <memory>
#include <variant>

#include "app/update_loop.hpp"
#include "build_settings.hpp"
#include "log/escaped.hpp"
#include "log/logging.hpp"
#include "platform/process.hpp"
#include "platform/process_exit.hpp"
#include "platform/self_update.hpp"

namespace vyk::app {
namespace {

// Why the staged file cannot take the program's place, or nullopt when it
// runs here and names the offered version.
std::optional<std::string> refuse_to_run(const std::filesystem::path& staged, std::string_view version) {
  platform::ProcessOptions options;
  options.timeout = kVersionCheckDeadline;
  const auto answer = platform::run_process({staged.string(), "--version"}, options);
  if (answer.outcome == platform::ProcessOutcome::not_started) return answer.error;
  if (answer.outcome == platform::ProcessOutcome::timed_out) {
    return "it did not answer within " + std::to_string(kVersionCheckDeadline.count()) + " s";
  }
  if (!answer.succeeded()) return "it ended with code " + std::to_string(answer.exit_code);
  if (answer.output != version_answer(version)) {
    return "it answered \"" + log::escaped(answer.output.substr(0, 80)) + "\"";
  }
  return std::nullopt;
}

}  // namespace

std::string version_answer(std::string_view version) {
  return "VYK ZELT v" + std::string(version) + "\n";
}

std::optional<std::string> install_over_self(const SelfInstallTarget& target, std::string_view package,
                                             std::string_view version) {
  auto staged = platform::stage_executable(target.executable, package);
  if (auto* error = std::get_if<std::string>(&staged)) return std::move(*error);
  const auto& staged_file = std::get<std::filesystem::path>(staged);
  if (auto reason = refuse_to_run(staged_file, version)) {
    platform::discard_file(staged_file);
    return "the new version does not run here: " + *reason;
  }
  auto swapped = platform::swap_in_executable(staged_file, target.executable);
  if (auto* error = std::get_if<std::string>(&swapped)) {
    platform::discard_file(staged_file);
    return std::move(*error);
  }
  const auto& kept = std::get<std::filesystem::path>(swapped);
  if (target.instance.release) target.instance.release();
  if (auto error = platform::start_detached(target.executable, target.args)) {
    if (auto restore = platform::restore_executable(kept, target.executable)) {
      log::error(kUpdateLogTarget, "could not put the old version back: {}", *restore);
    }
    if (target.instance.reclaim) target.instance.reclaim();
    return "the new version did not start: " + *error;
  }
  platform::discard_file(kept);
  log::info(kUpdateLogTarget, "new version started; exiting");
  if (target.exit) target.exit();
  platform::exit_process_now(0);
}

UpdaterSettings program_updater_settings(const config::UpdaterConfig& config, InstanceHold instance,
                                         std::vector<std::string> args, ExitPath exit, bool install_enabled) {
  UpdaterSettings settings;
  settings.endpoint = config.endpoint;
  settings.public_key = config.public_key;
  settings.download_deadline = package_download_deadline(config);
  settings.running_version = std::string(build::version);
  settings.blocked = []() -> std::optional<std::string> {
    const auto executable = platform::own_executable();
    if (!executable) return std::string("the program's own file cannot be found");
    return platform::replacement_blocked(*executable);
  };
  settings.install = [instance = std::move(instance), args = std::move(args), exit = std::move(exit), install_enabled](
                         std::string_view package, std::string_view version) -> std::optional<std::string> {
    if (!install_enabled) return std::nullopt;
    const auto executable = platform::own_executable();
    if (!executable) return std::string("the program's own file cannot be found");
    return install_over_self(SelfInstallTarget{*executable, args, instance, exit}, package, version);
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
