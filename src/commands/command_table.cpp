#include "commands/command_table.hpp"

#include "commands/chat_commands.hpp"
#include "commands/service_commands.hpp"
#include "commands/shell_commands.hpp"
#include "commands/system_commands.hpp"

namespace vyk::commands {

void add_program_commands(bridge::Dispatcher& dispatcher, platform::LaunchAtLogin& launch_at_login,
                          app::AppState& state) {
  add_shell_commands(dispatcher, shell_services(state, launch_at_login));
  add_system_commands(dispatcher, system_services(state));
  add_service_commands(dispatcher, orvan_services(state));
  add_chat_commands(dispatcher, chat_services(state));
}

}  // namespace vyk::commands
