// The program's command table as the running program has it: every command
// whose body is built, bound to the process's stores and readers. Called
// once during start-up, on the main thread.
#pragma once

#include "bridge/dispatcher.hpp"
#include "platform/launch_at_login.hpp"

namespace vyk::commands {

void add_program_commands(bridge::Dispatcher& dispatcher, platform::LaunchAtLogin& launch_at_login);

}  // namespace vyk::commands
