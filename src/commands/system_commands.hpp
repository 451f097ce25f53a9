// The rig-health commands of the page: "get_rig_health" answers one
// SystemSnapshot, "report_ui_fps" keeps the page's last frame rate
// (LAST_UI_FPS) for the heartbeat. What they read and keep comes in through
// `SystemServices`, so the bodies can be driven with fakes.
//
// The bodies run on the UI thread (the dispatcher's thread).
#pragma once

#include <functional>

#include "app/app_state.hpp"
#include "bridge/dispatcher.hpp"
#include "records/page_records.hpp"

namespace vyk::commands {

struct SystemServices {
  // One full round of readings of this rig.
  std::function<records::SystemSnapshot()> rig_health;
  // Keeps a frame rate the page reported.
  std::function<void(double fps, bool low_mode)> report_ui_fps;
};

// The services of the runtime object: its rig telemetry, history and frame
// rate. The readers' slow sources are refreshed on `telemetry`.
SystemServices system_services(app::AppState& state, const bridge::TaskRunner& telemetry);

// Adds get_rig_health and report_ui_fps.
void add_system_commands(bridge::Dispatcher& dispatcher, SystemServices services);

}  // namespace vyk::commands
