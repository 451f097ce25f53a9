/*
 * The real Clock: steady time, wall time and a thread sleep, handed out as one process-wide
 * instance.
 */
#include "platform/clock.hpp"

#include <thread>

namespace vyk::platform {
namespace {

class SystemClock final : public Clock {
 public:
  Instant now() const override { return std::chrono::steady_clock::now(); }
  WallTime wall_now() const override { return std::chrono::system_clock::now(); }
  void sleep_for(std::chrono::nanoseconds duration) override {
    // A zero or negative duration returns at once without sleeping.
    if (duration > std::chrono::nanoseconds::zero()) std::this_thread::sleep_for(duration);
  }
};

}  // namespace

Clock& system_clock() {
  static auto* clock = new SystemClock();  // never destroyed: daemons may outlive static destruction
  return *clock;
}

}  // namespace vyk::platform
