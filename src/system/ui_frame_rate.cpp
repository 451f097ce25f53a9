/*
 * Keeps the latest frame rate the page reported, behind a mutex so that report and last can run on
 * different threads.
 */
#include "system/ui_frame_rate.hpp"

#include <cmath>
#include <string_view>

#include "log/logging.hpp"

namespace vyk::system {
namespace {

constexpr std::string_view kCommandsLogTarget = "vyk_zelt_lib::commands";

}  // namespace

void UiFrameRate::report(double fps, bool low_mode) {
  // A rejected rate keeps the previous value and logs nothing, even in low mode.
  if (!std::isfinite(fps) || fps < 0) return;
  if (low_mode) log::warn(kCommandsLogTarget, "the window is drawing at {:.0f} FPS — decorative motion paused", fps);
  std::lock_guard lock(mutex_);
  fps_ = fps;
}

std::optional<double> UiFrameRate::last() const {
  std::lock_guard lock(mutex_);
  return fps_;
}

}  // namespace vyk::system
