/*
 * Performs the set-up steps in a fixed order against the shell interface, and builds the arguments
 * for an update's new copy. Launch at login is aligned first. Tray creation is the only step whose
 * failure ends the sequence early, so the update loop starts only once the tray exists.
 */
#include "app/setup_hook.hpp"

#include <algorithm>

#include "log/logging.hpp"

namespace vyk::app {
namespace {

constexpr std::string_view kSetupHookLogTarget = "vyk_zelt_lib";

void align_launch_at_login(platform::LaunchAtLogin& component, bool wanted) {
  const auto state = component.is_enabled();
  // An unreadable state counts as disabled, so a wanted setting then tries to enable it.
  const bool enabled = state.value_or(false);
  if (wanted && !enabled) {
    if (auto enabled = component.enable(); !enabled) {
      log::warn(kSetupHookLogTarget, "could not enable launch at login: {}", enabled.error().message());
    } else {
      log::info(kSetupHookLogTarget, "launch at login enabled");
    }
  } else if (!wanted && enabled) {
    (void)component.disable();
    log::info(kSetupHookLogTarget, "launch at login disabled");
  }
}

}  // namespace

Result<void> setup_app(SetupShell& shell, platform::LaunchAtLogin& launch_at_login, const SetupInputs& inputs) {
  align_launch_at_login(launch_at_login, inputs.settings.launch_on_startup);

  const bool minimised = std::find(inputs.args.begin(), inputs.args.end(), kMinimisedArgument) != inputs.args.end();
  // The window is hidden only when the argument was given and the settings also ask to start
  // minimised; the log line needs the window to exist.
  if (minimised && inputs.settings.start_minimised && shell.hide_main_window()) {
    log::info(kSetupHookLogTarget, "started in the tray (launched at login)");
  }

  if (inputs.devtools_env && shell.open_devtools())
    log::info(kSetupHookLogTarget, "devtools opened (VYK_DEVTOOLS set)");

  shell.start_telemetry();
  shell.spawn_uptime_tick();
  log::info(kSetupHookLogTarget, "uptime tick task spawned (60s interval)");

  shell.spawn_heartbeat();
  log::info(kSetupHookLogTarget, "fleet heartbeat spawned (60s interval)");

  if (auto created = shell.create_tray(); !created) return created;
  log::info(kSetupHookLogTarget, "system tray icon registered");
  shell.spawn_update_loop();
  return {};
}

std::vector<std::string> new_copy_arguments(const std::vector<std::string>& args, bool window_shown) {
  std::vector<std::string> passed;
  for (const auto& arg : args) {
    if (arg != kMinimisedArgument) passed.push_back(arg);
  }
  // Any given --minimised was dropped above, so it appears at most once. For example,
  // [--minimised, x] with the window shown gives [x].
  if (!window_shown) passed.emplace_back(kMinimisedArgument);
  return passed;
}

}  // namespace vyk::app
