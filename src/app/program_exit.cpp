/*
 * Ends the process after giving the file writer's queued writes a bounded time to finish.
 */
#include "app/program_exit.hpp"

#include "log/logging.hpp"
#include "platform/process_exit.hpp"

namespace vyk::app {
namespace {

constexpr std::string_view kProgramExitLogTarget = "vyk_zelt_lib";

}  // namespace

void exit_after_pending_writes(SerialLane& file_writer, int code) {
  // A timeout only logs a WARN; the exit happens either way.
  if (!file_writer.wait_until_idle(kPendingWritesLimit)) {
    log::warn(kProgramExitLogTarget, "exiting with a file write still pending");
  }
  platform::exit_process_now(code);
}

}  // namespace vyk::app
