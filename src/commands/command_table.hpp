// The program's command table: one record per command (command_record.hpp),
// read by the dispatcher here and by the generator of the page's calls
// (manifest/tools/records_ts). Called once during start-up, on the main
// thread; `state` and `launch_at_login` outlive the dispatcher.
#pragma once

#include <span>

#include "app/app_state.hpp"
#include "bridge/dispatcher.hpp"
#include "commands/command_record.hpp"
#include "platform/launch_at_login.hpp"

namespace vyk::commands {

// Every command of the page, in the order the page's calls are generated.
std::span<const CommandRecord> command_records();

// Adds every command of the table, its body bound to `services`.
void add_commands(bridge::Dispatcher& dispatcher, CommandServices services);

// Adds every command of the table, bound to the runtime object's stores,
// readers and client. The commands hand their work on, so no kind of work
// waits on another: the readers' refreshes to the telemetry's sources' lane,
// file writes to the state's file writer, web-service requests to the HTTP
// stack (they hold no thread).
void add_program_commands(bridge::Dispatcher& dispatcher, platform::LaunchAtLogin& launch_at_login,
                          app::AppState& state);

}  // namespace vyk::commands
