#include "commands/command_table.hpp"

#include "commands/shell_commands.hpp"
#include "commands/system_commands.hpp"

namespace vyk::commands {

using bridge::Answer;
using bridge::CommandArgs;

void add_program_commands(bridge::Dispatcher& dispatcher, platform::LaunchAtLogin& launch_at_login) {
  add_shell_commands(dispatcher, process_shell_services(launch_at_login));

  dispatcher.add_sync("get_rig_health", [](const CommandArgs&) { return Answer::resolve(get_rig_health()); });
  dispatcher.add_sync("report_ui_fps", [](const CommandArgs& args) {
    auto fps = args.get<double>("fps");
    if (!fps) return Answer::reject(fps.error);
    auto low_mode = args.get<bool>("lowMode");
    if (!low_mode) return Answer::reject(low_mode.error);
    report_ui_fps(*fps, *low_mode);
    return Answer::null();
  });
}

}  // namespace vyk::commands
