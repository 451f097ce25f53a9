// What the rig-health commands of the page use: "get_rig_health" answers one
// SystemSnapshot, "report_ui_fps" keeps the page's last frame rate
// (LAST_UI_FPS) for the heartbeat. The services can be fakes; the bodies are
// records of the command table and start on the UI thread. The snapshot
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

}  // namespace vyk::commands
