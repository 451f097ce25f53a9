#include "commands/command_table.hpp"

#include "commands/shell_commands.hpp"

namespace vyk::commands {

void add_program_commands(shell::Dispatcher& dispatcher, platform::LaunchAtLogin& launch_at_login) {
  add_shell_commands(dispatcher, process_shell_services(launch_at_login));
}

}  // namespace vyk::commands
