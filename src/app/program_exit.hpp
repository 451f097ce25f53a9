// The one way the running program ends on purpose: "Quit", the end of the
// desktop session and an installed update's hand-over to its new copy. The
// writes already handed to the file writer (a setting changed a moment ago,
// the history's rewrite) are waited for, at most kPendingWritesLimit, and
// the process then ends at once with the given code. Any thread.
#pragma once

#include <chrono>

#include "util/serial_lane.hpp"

namespace vyk::app {

inline constexpr std::chrono::seconds kPendingWritesLimit{2};

[[noreturn]] void exit_after_pending_writes(SerialLane& file_writer, int code);

}  // namespace vyk::app
