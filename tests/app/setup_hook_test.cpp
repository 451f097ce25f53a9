// The set-up hook's decisions, in order, with a fake shell and component.
#include "app/setup_hook.hpp"

#include <gtest/gtest.h>

#include "support/fakes.hpp"
#include "support/result_text.hpp"

namespace vyk::app {
namespace {

// The fake records each call's name in `calls`, so tests compare the exact order in which
// setup_app drives the shell. `window_exists` is what hide_main_window and open_devtools return. A
// set `tray_error` makes create_tray fail with that text.
struct FakeShell final : SetupShell {
  bool window_exists = true;
  std::optional<std::string> tray_error;
  std::vector<std::string> calls;

  bool hide_main_window() override {
    calls.push_back("hide");
    return window_exists;
  }
  bool open_devtools() override {
    calls.push_back("devtools");
    return window_exists;
  }
  void start_telemetry() override { calls.push_back("telemetry"); }
  void spawn_uptime_tick() override { calls.push_back("uptime"); }
  void spawn_heartbeat() override { calls.push_back("heartbeat"); }
  Result<void> create_tray() override {
    calls.push_back("tray");
    if (tray_error) return Error(*tray_error);
    return {};
  }
  void spawn_update_loop() override { calls.push_back("updates"); }
};

// Fills SetupInputs from the launch-at-login and start-minimised settings, in that order, then the
// command-line arguments, with no devtools variable.
SetupInputs inputs(bool launch, bool minimised, std::vector<std::string> args = {}) {
  return SetupInputs{records::UserSettings{launch, minimised}, std::move(args), std::nullopt};
}

TEST(SetupHook, FirstRunSwitchesLaunchAtLoginOn) {
  testing::LogCapture logs;
  FakeShell shell;
  testing::FakeLaunchAtLogin launch;
  EXPECT_TRUE(setup_app(shell, launch, inputs(true, true)).ok());
  EXPECT_EQ(launch.calls, (std::vector<std::string>{"is_enabled", "enable"}));
  // Start-minimised is on here but no "--minimised" argument is given, so there is no "hide".
  // devtools_env is nullopt, so there is no "devtools" either.
  EXPECT_EQ(shell.calls, (std::vector<std::string>{"telemetry", "uptime", "heartbeat", "tray", "updates"}));
  std::vector<std::string> info;
  // Dropping everything up to the first space removes the timestamp and keeps the space before the
  // level, which is why each expected line begins with " INFO".
  for (const auto& line : logs.lines()) info.push_back(line.substr(line.find(' ') + 1));
  EXPECT_EQ(info, (std::vector<std::string>{
                      " INFO launch at login enabled\n", " INFO uptime tick task spawned (60s interval)\n",
                      " INFO fleet heartbeat spawned (60s interval)\n", " INFO system tray icon registered\n"}));
}

// GCC 12 at -O3 warns that the error text of the cases' launch-at-login
// state may be used uninitialized; every case initialises it (a false
// -Wmaybe-uninitialized).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
TEST(SetupHook, LaunchAtLoginFollowsTheSetting) {
  // Each case gives the wanted setting, what the fake's is_enabled returns, the error that enable
  // and disable would return, the calls expected on the fake, and the single expected log line.
  struct Case {
    bool wanted;
    Result<bool> state;
    std::optional<std::string> error;
    std::vector<std::string> calls;
    const char* line;  // nullptr: no such line
  };
  // In the third row the state reads false, so setup calls enable, which fails with "read-only".
  // That is logged as WARN, yet setup_app still succeeds. In the last row the state is unreadable
  // and launch at login is not wanted, so nothing is changed or logged.
  const Case cases[] = {
      {true, true, std::nullopt, {"is_enabled"}, nullptr},
      {true, Error("unreadable"), std::nullopt, {"is_enabled", "enable"}, " INFO launch at login enabled"},
      {true, false, "read-only", {"is_enabled", "enable"}, " WARN could not enable launch at login: read-only"},
      {false, true, "busy", {"is_enabled", "disable"}, " INFO launch at login disabled"},
      {false, false, std::nullopt, {"is_enabled"}, nullptr},
      {false, Error("unreadable"), std::nullopt, {"is_enabled"}, nullptr},
  };
  for (const Case& c : cases) {
    testing::LogCapture logs;
    FakeShell shell;
    testing::FakeLaunchAtLogin launch;
    launch.state = c.state;
    launch.enable_error = launch.disable_error = c.error;
    EXPECT_TRUE(setup_app(shell, launch, inputs(c.wanted, false)).ok());
    EXPECT_EQ(launch.calls, c.calls);
    // Counting every line that mentions launch at login first makes any extra line fail, not just
    // a missing one.
    EXPECT_EQ(logs.matching("launch at login").size(), c.line ? 1u : 0u);
    if (c.line) {
      EXPECT_EQ(logs.matching(c.line).size(), 1u) << c.line;
    }
  }
}
#pragma GCC diagnostic pop

TEST(SetupHook, MinimisedStartAndDevtools) {
  struct Case {
    std::vector<std::string> args;
    bool start_minimised;
    bool hidden;
  };
  // Hiding needs both the setting and the exact argument "--minimised", in any position.
  // "--minimized", "--Minimised" or no argument leave the window shown.
  const Case cases[] = {
      {{"--minimised"}, true, true},  {{"--minimised"}, false, false},    {{"--minimized"}, true, false},
      {{"--Minimised"}, true, false}, {{"x", "--minimised"}, true, true}, {{}, true, false},
  };
  for (const Case& c : cases) {
    testing::LogCapture logs;
    FakeShell shell;
    testing::FakeLaunchAtLogin launch;
    EXPECT_TRUE(setup_app(shell, launch, inputs(false, c.start_minimised, c.args)).ok());
    EXPECT_EQ(std::count(shell.calls.begin(), shell.calls.end(), "hide"), c.hidden ? 1 : 0);
    EXPECT_EQ(logs.matching("INFO started in the tray (launched at login)").size(), c.hidden ? 1u : 0u);
  }

  // Both runs share one shell and one log capture. The first run, without a window, adds no tray
  // line and no devtools line, so the single devtools line counted after the second run comes from
  // that run.
  testing::LogCapture logs;
  FakeShell shell;
  testing::FakeLaunchAtLogin launch;
  auto with_devtools = inputs(false, true, {"--minimised"});
  with_devtools.devtools_env = "";
  shell.window_exists = false;  // neither step does anything without the window
  EXPECT_TRUE(setup_app(shell, launch, with_devtools).ok());
  EXPECT_TRUE(logs.matching("started in the tray").empty());
  EXPECT_TRUE(logs.matching("devtools").empty());
  shell.window_exists = true;
  EXPECT_TRUE(setup_app(shell, launch, with_devtools).ok());
  EXPECT_EQ(logs.matching("INFO devtools opened (VYK_DEVTOOLS set)").size(), 1u);
}

// When create_tray fails, setup_app returns that error text and makes no call after "tray".
TEST(SetupHook, ATrayThatCannotBeBuiltEndsTheHook) {
  testing::LogCapture logs;
  FakeShell shell;
  shell.tray_error = "no tray";
  testing::FakeLaunchAtLogin launch;
  EXPECT_EQ(testing::error_of(setup_app(shell, launch, inputs(false, false))), "no tray");
  EXPECT_TRUE(logs.matching("system tray icon registered").empty());
  // The update loop is never started.
  EXPECT_EQ(shell.calls, (std::vector<std::string>{"telemetry", "uptime", "heartbeat", "tray"}));
}

// The new copy of an update comes up as the old one was left: shown when
// its window was shown, whatever the start said, and in the tray otherwise.
TEST(SetupHook, TheNewCopyOfAnUpdateStartsAsTheWindowWasLeft) {
  using Args = std::vector<std::string>;
  // Each case gives the arguments the old copy started with, whether its window was shown, and the
  // arguments passed to the new copy.
  const struct {
    Args args;
    bool window_shown;
    Args passed;
  } cases[] = {
      {{"--minimised"}, true, {}},
      {{"--minimised"}, false, {"--minimised"}},
      {{}, false, {"--minimised"}},
      {{}, true, {}},
      {{"--minimised", "two words", "--minimised"}, true, {"two words"}},
      {{"two words"}, false, {"two words", "--minimised"}},
  };
  // Every "--minimised" is dropped, duplicates included, and it is appended once at the end only
  // when the window was hidden. Other arguments such as "two words" keep their order and stay
  // whole.
  for (const auto& c : cases) {
    EXPECT_EQ(new_copy_arguments(c.args, c.window_shown), c.passed) << c.args.size() << " " << c.window_shown;
  }
}

}  // namespace
}  // namespace vyk::app
