// The scheduler on a manual clock: absolute deadlines, catch-up after a
// hold-up or a run that outlasted its period, no overlap, one-offs, and a
// task that throws.
#include "app/scheduler.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <stdexcept>
#include <vector>

#include "support/log_capture.hpp"

namespace vyk::app {
namespace {

using namespace std::chrono_literals;

struct HeldLane {
  std::deque<std::function<void()>> tasks;
  Lane lane() {
    return [this](std::function<void()> task) { tasks.push_back(std::move(task)); };
  }
  void run_one() {
    auto task = std::move(tasks.front());
    tasks.pop_front();
    task();
  }
};

Lane at_once() {
  return [](std::function<void()> task) { task(); };
}

class SchedulerTest : public ::testing::Test {
 protected:
  // Seconds since the test's start.
  std::chrono::milliseconds since_start() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(clock.now() - start);
  }

  platform::ManualClock clock;
  platform::Clock::Instant start = clock.now();
  Scheduler scheduler{clock};
};

TEST_F(SchedulerTest, MissedTicksFollowOneAnotherAndTheScheduleStays) {
  std::vector<std::chrono::milliseconds> ticks;
  scheduler.every(
      100ms, at_once(), [&] { ticks.push_back(since_start()); }, "tick");
  EXPECT_EQ(scheduler.run_due(), start + 100ms);
  EXPECT_TRUE(ticks.empty());
  clock.advance(350ms);  // held up for three and a half periods
  EXPECT_EQ(scheduler.run_due(), start + 400ms) << "the next deadline stays on the first schedule";
  EXPECT_EQ(ticks.size(), 3u) << "every period that ended is delivered";
}

TEST_F(SchedulerTest, ASamplerSkipsMissedTicksAndStaysOnItsSchedule) {
  HeldLane held;
  std::vector<std::chrono::milliseconds> ticks;
  scheduler.every(
      100ms, at_once(), [&] { ticks.push_back(since_start()); }, "sampler", Missed::skip);
  clock.advance(350ms);  // held up for three and a half periods
  EXPECT_EQ(scheduler.run_due(), start + 400ms) << "the next deadline is the schedule's next one";
  EXPECT_EQ(ticks, (std::vector<std::chrono::milliseconds>{350ms})) << "one sample for the periods missed";

  scheduler.every(
      100ms, held.lane(), [&] { ticks.push_back(since_start()); }, "slow sampler", Missed::skip);
  clock.advance(100ms);  // 450 ms: the second sampler's first run
  scheduler.run_due();
  ASSERT_EQ(held.tasks.size(), 1u);
  clock.advance(320ms);  // its run is held past three more deadlines
  scheduler.run_due();
  held.run_one();
  EXPECT_EQ(scheduler.run_due(), start + 800ms);
  EXPECT_TRUE(held.tasks.empty()) << "no overdue run follows the late one";
  clock.advance(80ms);  // 850 ms: the second sampler's next deadline
  scheduler.run_due();
  EXPECT_EQ(held.tasks.size(), 1u);
}

TEST_F(SchedulerTest, ARunInFlightIsNeverOverlappedAndOverdueRunsFollowIt) {
  HeldLane held;
  int runs = 0;
  scheduler.every(
      100ms, held.lane(), [&] { ++runs; }, "slow");
  clock.advance(100ms);
  scheduler.run_due();
  ASSERT_EQ(held.tasks.size(), 1u);
  clock.advance(250ms);  // the run is held past two more deadlines
  EXPECT_EQ(scheduler.run_due(), std::nullopt) << "nothing else waits while the run is in flight";
  EXPECT_EQ(held.tasks.size(), 1u);

  held.run_one();
  EXPECT_EQ(scheduler.run_due(), std::nullopt);  // the overdue run at 200 ms went at once
  ASSERT_EQ(held.tasks.size(), 1u);
  held.run_one();
  EXPECT_EQ(scheduler.run_due(), std::nullopt);  // and the one at 300 ms
  held.run_one();
  EXPECT_EQ(scheduler.run_due(), start + 400ms);
  EXPECT_EQ(runs, 3);
}

TEST_F(SchedulerTest, AOneOffRunsOnceAndAThrowingTaskKeepsItsSchedule) {
  testing::LogCapture logs;
  int once = 0;
  int throws = 0;
  scheduler.after(
      5s, at_once(), [&] { ++once; }, "once");
  scheduler.every(
      2s, at_once(),
      [&] {
        ++throws;
        throw std::runtime_error("disk full");
      },
      "save");
  for (int i = 0; i < 5; ++i) {
    clock.advance(2s);
    scheduler.run_due();
  }
  EXPECT_EQ(once, 1);
  EXPECT_EQ(throws, 5);
  EXPECT_EQ(logs.count("ERROR", "save failed: disk full"), 5);
  EXPECT_EQ(scheduler.run_due(), start + 12s);
}

}  // namespace
}  // namespace vyk::app
