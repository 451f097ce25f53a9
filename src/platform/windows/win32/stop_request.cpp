#include "platform/stop_request.hpp"

#include "platform/process_exit.hpp"

namespace vyk::platform {

struct StopRequestWatch::Previous {};

StopRequestWatch::StopRequestWatch() = default;
StopRequestWatch::~StopRequestWatch() = default;

bool StopRequestWatch::requested() const {
  return false;
}

void StopRequestWatch::end_as_asked() {
  exit_process_now(1);  // not reached: nothing is ever requested here
}

}  // namespace vyk::platform
