// The set-up hook: runs once on the UI thread at the first turn of the event
// loop, in the copy that keeps running. It brings launch at login in line with
// the settings, hides the window for a start from launch at login, opens the
// developer tools when asked, starts the telemetry daemons and the
// background tasks and builds the tray icon. What it needs of the window, tray and runtime comes in through
// `SetupShell`, so the order and the decisions can be tested without a
// display. Not thread-safe; UI thread only.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/launch_at_login.hpp"
#include "records/store_records.hpp"

namespace vyk::app {

inline constexpr std::string_view kMinimisedArgument = "--minimised";

class SetupShell {
 public:
  virtual ~SetupShell() = default;
  // Each returns false when the window "main" does not exist.
  virtual bool hide_main_window() = 0;
  virtual bool open_devtools() = 0;
  // Starts the rig telemetry's daemons and primes its slow first readings
  // off the UI thread.
  virtual void start_telemetry() = 0;
  virtual void spawn_uptime_tick() = 0;
  // Starts the heartbeat task with the shared web-service client.
  virtual void spawn_heartbeat() = 0;
  // Builds the tray icon with its menu; success, or the error's text.
  virtual Result<void> create_tray() = 0;
  // Starts the update loop (first check after 4 s).
  virtual void spawn_update_loop() = 0;
};

struct SetupInputs {
  records::UserSettings settings;
  std::vector<std::string> args;            // the process's arguments, program name excluded
  std::optional<std::string> devtools_env;  // VYK_DEVTOOLS when set to valid UTF-8
};

// The arguments the new copy of an update starts with: this start's, with
// "--minimised" only when this copy's window is hidden, so the new copy
// comes up as the user left the old one. Pure.
std::vector<std::string> new_copy_arguments(const std::vector<std::string>& args, bool window_shown);

// Runs the hook's steps in order; the error text when building the tray
// failed (the shell then ends the process).
Result<void> setup_app(SetupShell& shell, platform::LaunchAtLogin& launch_at_login, const SetupInputs& inputs);

}  // namespace vyk::app
