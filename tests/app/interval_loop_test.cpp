// The interval loop keeps its first schedule: ticks missed while the runtime
// was held up all arrive at once when it runs again, none is skipped.
#include "app/interval_loop.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace vyk::app {
namespace {

TEST(IntervalLoop, MissedTicksArriveTogetherOnceTheRuntimeRuns) {
  asio::io_context context;
  int ticks = 0;
  spawn_interval_loop(
      context, std::chrono::milliseconds(100), [&] { ++ticks; }, "test loop");
  // The runtime is held up for three and a half periods.
  std::this_thread::sleep_for(std::chrono::milliseconds(350));
  EXPECT_EQ(ticks, 0);
  context.poll();
  // Every period that ended is delivered at once (a loop that re-armed from
  // "now" would deliver one).
  EXPECT_GE(ticks, 3);
}

TEST(IntervalLoop, ATickThatThrowsDoesNotEndTheLoop) {
  asio::io_context context;
  int ticks = 0;
  spawn_interval_loop(
      context, std::chrono::milliseconds(10),
      [&] {
        ++ticks;
        throw std::runtime_error("save failed");
      },
      "test loop");
  std::this_thread::sleep_for(std::chrono::milliseconds(35));
  context.poll();
  EXPECT_GE(ticks, 3);
}

}  // namespace
}  // namespace vyk::app
