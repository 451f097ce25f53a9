// When the window starts itself again after a fatal error: only for its web
// process dying at start, with the reload's back-off, a bounded number of
// times in a row, with its state carried from one start to the next.
#include "app/window_restart_plan.hpp"

#include <gtest/gtest.h>

namespace vyk::app {
namespace {

using std::chrono::minutes;
using std::chrono::seconds;
using Kind = RestartDecision::Kind;

constexpr std::string_view kStartFailure =
    "readPIDFromPeer: Unexpected short read from PID socket. (This usually means the auxiliary process crashed "
    "immediately. Investigate that instead!)";

TEST(WindowRestart, OnlyTheWebProcessDyingAtStartRestarts) {
  const std::string_view others[] = {
      "",
      "Unable to spawn a new child process: Failed to execute child process",
      "gtk_widget_show: assertion 'GTK_IS_WIDGET (widget)' failed",
      "Cannot open display: :99",
      " readPIDFromPeer: not at the start",
  };
  const auto now = ReloadBackoff::Clock::time_point{} + minutes(10);
  for (std::string_view message : others) {
    WindowRestartState state;
    EXPECT_EQ(decide_restart(state, message, now).kind, Kind::not_ours) << message;
    EXPECT_EQ(state.restarts, 0u);
  }
  WindowRestartState state;
  const auto decision = decide_restart(state, kStartFailure, now);
  EXPECT_EQ(decision.kind, Kind::restart);
  EXPECT_EQ(decision.delay, seconds(1));
  EXPECT_EQ(state.restarts, 1u);
}

// Each start that fails again waits twice as long, carried over the restart;
// after kMaxRestartsInARow restarts the program gives up, unless the page had
// stayed up long enough for the failure to count as a first one again.
TEST(WindowRestart, GivesUpAfterABoundedNumberOfRestartsInARow) {
  struct Step {
    seconds after;  // since the previous failure
    Kind kind;
    seconds delay;
  };
  const Step steps[] = {
      {seconds(0), Kind::restart, seconds(1)},  {seconds(1), Kind::restart, seconds(2)},
      {seconds(2), Kind::restart, seconds(4)},  {seconds(4), Kind::restart, seconds(8)},
      {seconds(8), Kind::restart, seconds(16)}, {seconds(16), Kind::give_up, seconds(32)},
  };
  auto now = ReloadBackoff::Clock::time_point{} + minutes(10);
  WindowRestartState state;
  state.process_name = "vyk-zelt";
  for (const Step& step : steps) {
    now += step.after;
    // Each failure happens in a new start, which knows only the saved text.
    state = WindowRestartState::from_saved(state.saved());
    const auto decision = decide_restart(state, kStartFailure, now);
    EXPECT_EQ(decision.kind, step.kind) << step.after.count();
    EXPECT_EQ(decision.delay, step.delay);
  }
  EXPECT_EQ(state.process_name, "vyk-zelt");

  WindowRestartState settled = WindowRestartState::from_saved(state.saved());
  const auto decision = decide_restart(settled, kStartFailure, now + minutes(5));
  EXPECT_EQ(decision.kind, Kind::restart);
  EXPECT_EQ(decision.delay, seconds(1));
  EXPECT_EQ(settled.restarts, 1u);
}

TEST(WindowRestart, AStateThatDoesNotReadStartsAfresh) {
  WindowRestartState state;
  state.restarts = 3;
  state.backoff.next_delay(ReloadBackoff::Clock::time_point{} + minutes(1));
  state.process_name = "name;with;semicolons";
  const auto read = WindowRestartState::from_saved(state.saved());
  EXPECT_EQ(read.restarts, 3u);
  EXPECT_EQ(read.backoff.current_delay(), seconds(1));
  EXPECT_EQ(read.process_name, "name;with;semicolons");
  for (const char* bad : {"", "3", "3;1:5", "x;1:5;n", "-1;1:5;n", "3x;1:5;n"}) {
    const auto fresh = WindowRestartState::from_saved(bad);
    EXPECT_EQ(fresh.restarts, 0u) << bad;
    EXPECT_EQ(fresh.backoff.current_delay(), seconds(0)) << bad;
    EXPECT_EQ(fresh.process_name, "") << bad;
  }
}

}  // namespace
}  // namespace vyk::app
