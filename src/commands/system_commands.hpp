// The rig-health commands of the page: "get_rig_health" answers one
// SystemSnapshot, "report_ui_fps" keeps the page's last frame rate
// (LAST_UI_FPS) for the heartbeat.
//
// get_rig_health runs on the UI thread; the readers it calls are
// thread-safe. report_ui_fps and last_ui_fps are thread-safe.
#pragma once

#include <mutex>
#include <optional>
#include <string_view>

#include "records/page_records.hpp"

namespace vyk::commands {

inline constexpr std::string_view kCommandsLogTarget = "vyk_zelt_lib::commands";

// The last frame rate the page reported.
class UiFrameRate {
 public:
  // NaN, infinities and values below 0 are dropped silently (-0.0 is kept).
  // With `low_mode`, logs a WARN that decorative motion is paused.
  void report(double fps, bool low_mode);
  std::optional<double> last() const;

 private:
  mutable std::mutex mutex_;
  std::optional<double> fps_;
};

// One full round of readings of this rig.
records::SystemSnapshot get_rig_health();

// The process-wide LAST_UI_FPS.
void report_ui_fps(double fps, bool low_mode);
std::optional<double> last_ui_fps();

}  // namespace vyk::commands
