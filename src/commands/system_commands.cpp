#include "commands/system_commands.hpp"

#include <memory>

#include "system/rig_health.hpp"

namespace vyk::commands {

using bridge::Answer;
using bridge::CommandArgs;

SystemServices system_services(app::AppState& state) {
  auto readers = std::make_shared<const system::RigReaders>(state.telemetry.readers(
      [&state](std::string_view metric, double value) { state.history.record(metric, value); }));
  return {
      .rig_health =
          [readers, &state](std::function<void(records::SystemSnapshot)> done) {
            state.telemetry.fresh_snapshot(readers, std::move(done));
          },
      .report_ui_fps = [&state](double fps, bool low_mode) { state.ui_frame_rate.report(fps, low_mode); },
  };
}

void add_system_commands(bridge::Dispatcher& dispatcher, SystemServices services) {
  auto s = std::make_shared<const SystemServices>(std::move(services));
  dispatcher.add_async("get_rig_health", [s](const CommandArgs&, bridge::Reply reply) {
    s->rig_health(
        [reply = std::move(reply)](const records::SystemSnapshot& snapshot) { reply(Answer::resolve(snapshot)); });
  });
  dispatcher.add_sync("report_ui_fps", [s](const CommandArgs& args) {
    auto fps = args.get<double>("fps");
    if (!fps) return Answer::reject(fps.error);
    auto low_mode = args.get<bool>("lowMode");
    if (!low_mode) return Answer::reject(low_mode.error);
    s->report_ui_fps(*fps, *low_mode);
    return Answer::null();
  });
}

}  // namespace vyk::commands
