// The window's restart after its web process died while starting, through a
// probe that starts as the window does: it keeps its process name, happens
// only for that failure, and gives up after a bounded number of tries.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "app/window_restart_plan.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace vyk::app {
namespace {

struct RestartProbeRun {
  int status = 0;
  std::string output;  // standard output
  std::string errors;  // standard error
};

RestartProbeRun run_restart_probe(const testing::TempDir& dir, int fails, const std::string& message,
                                  const std::string& saved_state = {}) {
  const auto out = dir.path() / "out.txt";
  const auto err = dir.path() / "err.txt";
  std::string command = "exec env -u VYK_WINDOW_RESTART NO_COLOR=1 ";
  if (!saved_state.empty()) command += "VYK_WINDOW_RESTART='" + saved_state + "' ";
  command += std::string("'") + VYK_RESTART_PROBE + "' '" + (dir.path() / "starts").string() + "' " +
             std::to_string(fails) + " '" + message + "' >'" + out.string() + "' 2>'" + err.string() + "'";
  RestartProbeRun run;
  run.status = std::system(command.c_str());
  run.output = testing::read_bytes(out).value_or("");
  run.errors = testing::read_bytes(err).value_or("");
  return run;
}

int occurrences(const std::string& text, const std::string& part) {
  int found = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++found;
  return found;
}

constexpr const char* kProbeStartFailure = "readPIDFromPeer: Unexpected short read from PID socket.";

// The restart keeps the process's name (it is no longer "exe"), so pgrep -x
// and process monitors still find it.
TEST(WindowRestartProbe, ARestartKeepsTheProcessName) {
  testing::TempDir dir;
  const RestartProbeRun run = run_restart_probe(dir, 1, kProbeStartFailure);
  ASSERT_TRUE(WIFEXITED(run.status)) << run.status << run.output << run.errors;
  EXPECT_EQ(WEXITSTATUS(run.status), 0) << run.output << run.errors;
  EXPECT_EQ(occurrences(run.output, "start restart_probe\n"), 2) << run.output;
  EXPECT_EQ(occurrences(run.output, "starting it again in 1 s"), 1) << run.output;
}

// A fatal error that is not the web process's start failure ends the process
// as the library meant (a trap), without a restart.
TEST(WindowRestartProbe, AFatalMessageOutsideTheWebViewDoesNotRestart) {
  testing::TempDir dir;
  const RestartProbeRun run = run_restart_probe(dir, 1, "gtk_init: cannot open display");
  EXPECT_FALSE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.status;
  EXPECT_EQ(occurrences(run.output, "start restart_probe\n"), 1) << run.output;
  EXPECT_EQ(occurrences(run.output, "starting it again"), 0) << run.output;
}

// After the last restart in a row fails again, the program gives up: one
// ERROR on standard error, exit code 101.
TEST(WindowRestartProbe, GivesUpAfterTheLastRestart) {
  testing::TempDir dir;
  const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
  const std::string state = std::to_string(kMaxRestartsInARow) + ";1:" + std::to_string(now) + ";restart_probe";
  const RestartProbeRun run = run_restart_probe(dir, 99, kProbeStartFailure, state);
  ASSERT_TRUE(WIFEXITED(run.status)) << run.status << run.output << run.errors;
  EXPECT_EQ(WEXITSTATUS(run.status), 101);
  EXPECT_EQ(occurrences(run.output, "start restart_probe\n"), 1) << run.output;
  EXPECT_EQ(occurrences(run.errors, "\n"), 1) << run.errors;
  EXPECT_EQ(occurrences(run.errors, " ERROR the window's web process ended while starting 6 times in a row ("), 1)
      << run.errors;
}

}  // namespace
}  // namespace vyk::app
