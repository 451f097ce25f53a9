// The rig-health commands of the page: "get_rig_health" answers one
// SystemSnapshot, "report_ui_fps" keeps the page's last frame rate
// (LAST_UI_FPS) for the heartbeat. What they read and keep comes in through
// `SystemServices`, so the bodies can be driven with fakes.
//
// The bodies run on the UI thread (the dispatcher's thread). The snapshot
// reads memory only; while the GPU rows are younger than 2 s it is taken and
// answered at once, else it is taken and answered once a fresh GPU read has
// finished on the telemetry's sources' lane (one read for every call waiting
// meanwhile; "no reading" when the read misses its deadline), so no answer
// carries GPU rows older than 2 s and the UI thread never waits on a source.
#pragma once

#include <functional>

#include "app/app_state.hpp"
#include "bridge/dispatcher.hpp"
#include "records/page_records.hpp"

namespace vyk::commands {

struct SystemServices {
  // Hands one full round of readings of this rig to its callback, at once
  // or later from another thread.
  std::function<void(std::function<void(records::SystemSnapshot)>)> rig_health;
  // Keeps a frame rate the page reported.
  std::function<void(double fps, bool low_mode)> report_ui_fps;
};

// The services of the runtime object: its rig telemetry, history and frame
// rate.
SystemServices system_services(app::AppState& state);

// Adds get_rig_health and report_ui_fps.
void add_system_commands(bridge::Dispatcher& dispatcher, SystemServices services);

}  // namespace vyk::commands
