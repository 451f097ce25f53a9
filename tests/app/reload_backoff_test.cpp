// The page is reloaded after its web process ends, sooner the first time and
// never in a tight loop when the process keeps dying.
#include "app/reload_backoff.hpp"

#include <gtest/gtest.h>

namespace vyk::app {
namespace {

using std::chrono::minutes;
using std::chrono::seconds;

TEST(ReloadBackoff, DoublesWhileTheProcessKeepsEndingAndStartsOverOnceSettled) {
  ReloadBackoff backoff;
  auto now = ReloadBackoff::Clock::time_point{} + minutes(10);
  std::vector<long> delays;
  for (int i = 0; i < 9; ++i) {
    delays.push_back(backoff.next_delay(now).count());
    now += seconds(70);
  }
  EXPECT_EQ(delays, (std::vector<long>{1, 2, 4, 8, 16, 32, 60, 60, 60}));
  // Just short of the settling time the delay still grows from its cap ...
  EXPECT_EQ(backoff.next_delay(now + minutes(5) - seconds(71)).count(), 60);
  // ... and after five quiet minutes an end counts as a first one.
  now += minutes(10);
  EXPECT_EQ(backoff.next_delay(now).count(), 1);
  EXPECT_EQ(backoff.next_delay(now + seconds(1)).count(), 2);
}

// A window that starts itself again goes on with the back-off where the
// ended one left it; anything else in the saved text starts afresh.
TEST(ReloadBackoff, GoesOnFromItsSavedState) {
  ReloadBackoff backoff;
  const auto now = ReloadBackoff::Clock::time_point{} + minutes(10);
  backoff.next_delay(now);
  backoff.next_delay(now + seconds(2));
  auto resumed = ReloadBackoff::from_saved(backoff.saved());
  EXPECT_EQ(resumed.next_delay(now + seconds(10)).count(), 4);
  for (const char* bad : {"", "2", "x:1", "2:", "0:5", "61:5", "2:5x", "-1:5"}) {
    EXPECT_EQ(ReloadBackoff::from_saved(bad).next_delay(now).count(), 1) << bad;
  }
  EXPECT_EQ(ReloadBackoff().saved(), "");
}

}  // namespace
}  // namespace vyk::app
