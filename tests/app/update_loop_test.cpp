// The update loop's schedule on the scheduler with a manual clock: the first check after
// 4 s, the period chosen after it, and checks that outlast the period
// followed at once by the overdue ones, never overlapping.
#include "app/update_loop.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "support/log_capture.hpp"

namespace vyk::app {
namespace {

using namespace std::chrono_literals;

// Runs the scheduler's due tasks at each deadline before `end`, the checks
// on the scheduler's own thread, as a lane that runs them at once.
struct LoopDriver {
  platform::ManualClock clock;
  platform::Clock::Instant start = clock.now();
  Scheduler scheduler{clock};

  void run_until(std::chrono::seconds end, UpdateLoopHooks hooks) {
    schedule_update_loop(
        scheduler, [](std::function<void()> task) { task(); }, std::move(hooks));
    while (auto next = scheduler.run_due()) {
      if (*next >= start + end) break;
      clock.advance(*next - clock.now());
    }
  }
  std::chrono::seconds elapsed() const { return std::chrono::duration_cast<std::chrono::seconds>(clock.now() - start); }
};

TEST(UpdateLoop, KeepsItsScheduleAndCatchesUpAfterALongCheck) {
  testing::LogCapture logs;
  LoopDriver loop;
  // How long each check takes: the second one lasts two and a half periods.
  const std::vector<std::chrono::seconds> durations = {1s, 250s, 0s, 0s, 0s, 0s, 0s};
  std::vector<std::chrono::seconds> starts, ends;
  bool period_read_after_first_check = false;
  UpdateLoopHooks hooks;
  hooks.check = [&] {
    starts.push_back(loop.elapsed());
    loop.clock.advance(durations.at(ends.size()));
    ends.push_back(loop.elapsed());
  };
  hooks.read_period_env = [&]() -> std::optional<std::string> {
    period_read_after_first_check = starts.size() == 1 && ends.size() == 1;
    return "100";
  };
  loop.run_until(600s, hooks);

  EXPECT_TRUE(period_read_after_first_check);
  // Ticks at 5 + k × 100; the ones at 205 and 305 were overdue when the long
  // check ended at 355 and run back to back.
  EXPECT_EQ(starts, (std::vector<std::chrono::seconds>{4s, 105s, 355s, 355s, 405s, 505s}));
  for (std::size_t i = 1; i < starts.size(); ++i) EXPECT_GE(starts[i], ends[i - 1]) << "check " << i << " overlaps";
  EXPECT_EQ(logs.messages("INFO"), std::vector<std::string>{"update checks every 100s"});
}

TEST(UpdateLoop, ACheckThatThrowsIsLoggedAndTheLoopGoesOn) {
  testing::LogCapture logs;
  LoopDriver loop;
  int checks = 0;
  UpdateLoopHooks hooks;
  hooks.check = [&] {
    ++checks;
    throw std::runtime_error("boom");
  };
  hooks.read_period_env = [] { return std::optional<std::string>(); };
  loop.run_until(400s, hooks);
  EXPECT_EQ(checks, 4);  // at 4, 124, 244, 364
  EXPECT_EQ(logs.count("ERROR", "update check failed: boom"), 4);
  EXPECT_EQ(logs.count("INFO", "update checks every 120s"), 1);
}

}  // namespace
}  // namespace vyk::app
