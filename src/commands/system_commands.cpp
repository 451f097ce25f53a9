/*
 * Wires the rig-health commands to the runtime object. One shared set of telemetry readers, whose
 * callback records metric values into the history, serves every rig_health call, and reported
 * frame rates go to the frame-rate store.
 */
#include "commands/system_commands.hpp"

#include <memory>

#include "system/rig_health.hpp"

namespace vyk::commands {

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

}  // namespace vyk::commands
