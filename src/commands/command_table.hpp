// The program's command table as the running program has it: every command
// whose body is built, bound to the runtime object's stores and readers.
// Called once during start-up, on the main thread; `state` and
// `launch_at_login` outlive the dispatcher.
#pragma once

#include "app/app_state.hpp"
#include "bridge/dispatcher.hpp"
#include "platform/launch_at_login.hpp"

namespace vyk::commands {

// The commands hand their work on, so no kind of work waits on another: the
// readers' refreshes to the telemetry's sources' lane, file writes to the
// state's file writer, web-service requests to the HTTP stack (they hold no
// thread).
void add_program_commands(bridge::Dispatcher& dispatcher, platform::LaunchAtLogin& launch_at_login,
                          app::AppState& state);

}  // namespace vyk::commands
