#include "commands/system_commands.hpp"

#include <cmath>

#include "log/logging.hpp"
#include "system/rig_health.hpp"

namespace vyk::commands {
namespace {

UiFrameRate& process_frame_rate() {
  static auto* frame_rate = new UiFrameRate;
  return *frame_rate;
}

}  // namespace

void UiFrameRate::report(double fps, bool low_mode) {
  if (!std::isfinite(fps) || fps < 0) return;
  if (low_mode) log::warn(kCommandsLogTarget, "the window is drawing at {:.0f} FPS — decorative motion paused", fps);
  std::lock_guard lock(mutex_);
  fps_ = fps;
}

std::optional<double> UiFrameRate::last() const {
  std::lock_guard lock(mutex_);
  return fps_;
}

records::SystemSnapshot get_rig_health() {
  static const auto* readers = new system::RigReaders(system::process_rig_readers());
  return system::assemble_rig_health(*readers);
}

void report_ui_fps(double fps, bool low_mode) {
  process_frame_rate().report(fps, low_mode);
}

std::optional<double> last_ui_fps() {
  return process_frame_rate().last();
}

}  // namespace vyk::commands
