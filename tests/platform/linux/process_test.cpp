/*
 * Exercises run_process, which starts a program from an argument list without a shell, searching
 * search_path or PATH. It returns an outcome, an exit code, captured stdout and an error text. The
 * tests write small sh scripts into a temporary bin folder and check exit codes, the time limit,
 * the output cap, and that every started process is gone afterwards, including ones the child
 * spawned. The file also covers SharedLibrary loading with typed symbol lookup, and the manual and
 * system clocks.
 */
#include <gtest/gtest.h>

#include <signal.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "platform/clock.hpp"
#include "platform/library.hpp"
#include "platform/process.hpp"
#include "support/process_state.hpp"
#include "support/temp_dir.hpp"

namespace vyk::platform {
namespace {

using namespace std::chrono_literals;
using vyk::testing::TempDir;

TEST(RunProcess, CapturesOutputAndExitCodeWithoutAShell) {
  TempDir dir;
  // The script prints each argument followed by '|', then the LC_ALL it was given, then writes to
  // stderr and exits 3.
  dir.write_script("bin/tool", "printf '%s|' \"$@\"; echo \"LC_ALL=$LC_ALL\"; echo err >&2; exit 3\n");
  ProcessOptions options;
  options.search_path = (dir.path() / "bin").string();
  // A shell would change spaces, $HOME and quotes; they come back unchanged.
  auto result = run_process({"tool", "a b", "$HOME", "'q'"}, options);
  EXPECT_EQ(result.outcome, ProcessOutcome::exited);
  EXPECT_EQ(result.exit_code, 3);
  EXPECT_FALSE(result.succeeded());
  EXPECT_EQ(result.output, "a b|$HOME|'q'|LC_ALL=C\n");  // arguments reach it verbatim; stderr is dropped
}

TEST(RunProcess, SuccessIsExitCodeZero) {
  TempDir dir;
  dir.write_script("bin/ok", "cat; echo done\n");  // stdin is the null device, so cat ends at once
  auto result = run_process({"ok"}, {.search_path = (dir.path() / "bin").string()});
  EXPECT_TRUE(result.succeeded());
  EXPECT_EQ(result.output, "done\n");
}

TEST(RunProcess, MissingProgramIsNotStarted) {
  TempDir dir;
  // Every way of naming a missing program ends as not_started rather than with an exit code:
  // through search_path, as an absolute path, through PATH, or as an empty argument list.
  auto injected = run_process({"no-such-tool"}, {.search_path = dir.path().string()});
  EXPECT_EQ(injected.outcome, ProcessOutcome::not_started);
  EXPECT_FALSE(injected.error.empty());
  auto absolute = run_process({(dir.path() / "nothing").string()});
  EXPECT_EQ(absolute.outcome, ProcessOutcome::not_started);
  auto from_path = run_process({"vyk-no-such-tool-anywhere"});
  EXPECT_EQ(from_path.outcome, ProcessOutcome::not_started);
  EXPECT_EQ(run_process({}).outcome, ProcessOutcome::not_started);
}

TEST(RunProcess, NonExecutableFileIsNotStarted) {
  TempDir dir;
  // Written with write rather than write_script, so the file is found but has no execute
  // permission.
  dir.write("bin/plain", "#!/bin/sh\necho hi\n");
  auto result = run_process({"plain"}, {.search_path = (dir.path() / "bin").string()});
  EXPECT_EQ(result.outcome, ProcessOutcome::not_started);
}

TEST(RunProcess, HangingChildIsKilledAtTheTimeLimit) {
  TempDir dir;
  const auto pid_file = dir.path() / "pid";
  // The script records its own pid and then execs sleep, so the recorded pid belongs to the
  // process that must be killed at 300 ms.
  dir.write_script("bin/hang", "echo $$ > '" + pid_file.string() + "'; echo partial; exec /bin/sleep 600\n");
  auto result = run_process({"hang"}, {.search_path = (dir.path() / "bin").string(), .timeout = 300ms});
  EXPECT_EQ(result.outcome, ProcessOutcome::timed_out);
  EXPECT_FALSE(result.succeeded());
  // The child was ended and reaped, not left running until its sleep is over.
  std::ifstream pid_in(pid_file);
  pid_t pid = 0;
  ASSERT_TRUE(pid_in >> pid);
  // Signal 0 only checks that the pid exists. ESRCH means it is gone, which needs the process both
  // killed and reaped, since an unreaped zombie still answers.
  EXPECT_EQ(::kill(pid, 0), -1);
  EXPECT_EQ(errno, ESRCH);
}

TEST(RunProcess, ChildThatClosesItsOutputButKeepsRunningStillTimesOut) {
  TempDir dir;
  // Redirecting stdout to /dev/null closes the output pipe while the process keeps running, so the
  // end of output alone is not taken as the end of the child; the time limit still applies.
  dir.write_script("bin/detach", "exec >/dev/null; exec /bin/sleep 30\n");
  auto result = run_process({"detach"}, {.search_path = (dir.path() / "bin").string(), .timeout = 300ms});
  EXPECT_EQ(result.outcome, ProcessOutcome::timed_out);
}

// A child that writes without end is killed at the output cap, not at the
// time limit, and gives no output.
TEST(RunProcess, AChildThatWritesWithoutEndIsStoppedAtTheCap) {
  TempDir dir;
  const auto pid_file = dir.path() / "pid";
  dir.write_script("bin/flood", "echo $$ > '" + pid_file.string() + "'; exec /usr/bin/yes flood\n");
  ProcessOptions options;
  options.search_path = (dir.path() / "bin").string();
  // The cap is 64 KiB, which is 65,536 bytes, the number the error text repeats.
  options.max_output = 64 * 1024;
  options.timeout = std::chrono::minutes(5);  // only a guard: the cap ends it
  auto result = run_process({"flood"}, options);
  EXPECT_EQ(result.outcome, ProcessOutcome::too_much_output);
  EXPECT_EQ(result.error, "it wrote more than 65536 bytes of output and was stopped");
  EXPECT_FALSE(result.succeeded());
  std::ifstream pid_in(pid_file);
  pid_t pid = 0;
  ASSERT_TRUE(pid_in >> pid);
  EXPECT_EQ(::kill(pid, 0), -1);
  EXPECT_EQ(errno, ESRCH);
  // Output up to the cap is taken.
  options.max_output = 4;
  dir.write_script("bin/four", "printf abcd\n");
  EXPECT_EQ(run_process({"four"}, options).output, "abcd");
}

// However the call ends, the child and the process it started in the
// background are killed before it returns, and the outcome is the child's
// own: a background process still holding the output keeps no one waiting
// once the child has exited.
TEST(RunProcess, NoProcessTheChildStartedOutlivesTheCall) {
  struct Case {
    const char* name;
    const char* background;  // how the child starts its own child
    const char* then;        // what the child does next
    std::chrono::milliseconds timeout;
    ProcessOutcome outcome;
    int exit_code;
    std::string output;  // checked when it exited
    std::string error;
  };
  // In each case the tool starts sleep in the background, records '$$ $!' (its own pid and the
  // background pid), and then hangs, exits or floods. exit_code is -1 whenever the child did not
  // exit by itself.
  const std::vector<Case> cases = {
      {"hangs past the limit", "/bin/sleep 600 &", "echo partial; exec /bin/sleep 600", 1s, ProcessOutcome::timed_out,
       -1, "", "timed out"},
      {"exits, its child holding the output", "/bin/sleep 600 &", "echo done", 2min, ProcessOutcome::exited, 0,
       "done\n", ""},
      {"exits with a code, its child writing elsewhere", "/bin/sleep 600 >/dev/null &", "echo done; exit 3", 2min,
       ProcessOutcome::exited, 3, "done\n", ""},
      {"writes past the cap", "/bin/sleep 600 &", "exec /usr/bin/yes flood", 2min, ProcessOutcome::too_much_output, -1,
       "", "it wrote more than 65536 bytes of output and was stopped"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const auto pids = dir.path() / "pids";
    dir.write_script("bin/tool",
                     std::string(c.background) + "\necho \"$$ $!\" > '" + pids.string() + "'\n" + c.then + "\n");
    ProcessOptions options;
    options.search_path = (dir.path() / "bin").string();
    options.timeout = c.timeout;  // only a guard where the child ends by itself
    options.max_output = 64 * 1024;
    const auto result = run_process({"tool"}, options);
    EXPECT_EQ(result.outcome, c.outcome);
    EXPECT_EQ(result.exit_code, c.exit_code);
    EXPECT_EQ(result.error, c.error);
    if (c.outcome == ProcessOutcome::exited) {
      EXPECT_EQ(result.output, c.output);
    }
    const std::vector<pid_t> started = vyk::testing::read_pids(pids);
    ASSERT_EQ(started.size(), 2u) << "the child and its own child";
    // Both pids must be gone even when the child exited normally, so the background sleep is
    // killed too.
    EXPECT_FALSE(vyk::testing::still_runs(started[0])) << "the child";
    EXPECT_FALSE(vyk::testing::still_runs(started[1])) << "the child's child";
  }
}

TEST(RunProcess, SignalDeathIsANonZeroExit) {
  TempDir dir;
  // The shell sends SIGTERM (15) to itself, and a death by signal is reported as exited with 128
  // plus the signal number, following the shell convention.
  dir.write_script("bin/die", "kill -TERM $$\n");
  auto result = run_process({"die"}, {.search_path = (dir.path() / "bin").string()});
  EXPECT_EQ(result.outcome, ProcessOutcome::exited);
  EXPECT_EQ(result.exit_code, 128 + 15);
  EXPECT_FALSE(result.succeeded());
}

TEST(SharedLibrary, MissingLibraryIsAnErrorText) {
  auto opened = SharedLibrary::open("libvyk-not-installed.so.7");
  ASSERT_FALSE(opened.ok());
  // The error message names the library, so a log shows which one failed to load.
  EXPECT_NE(opened.error().message().find("libvyk-not-installed.so.7"), std::string::npos);
}

TEST(SharedLibrary, TypedSymbolsAndMissingOnes) {
  auto opened = SharedLibrary::open("libc.so.6");
  ASSERT_TRUE(opened.ok());
  SharedLibrary library = std::move(opened).value();
  // symbol takes the function type as a template argument and gives a callable of that type;
  // strlen("four") is 4.
  auto length = library.symbol<std::size_t(const char*)>("strlen");
  ASSERT_TRUE(length.ok());
  EXPECT_EQ((*length)("four"), 4u);
  auto missing = library.symbol<void()>("vyk_no_such_symbol");
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().message().find("vyk_no_such_symbol"), std::string::npos);
}

TEST(ManualClock, SleepingAdvancesTimeAndIsRecorded) {
  ManualClock clock;
  // ManualClock keeps a monotonic time and a wall time that move together. The 400 ms sleep and
  // the 2 s advance both move them, for 2,400 ms in total, but only the sleep is recorded.
  auto start = clock.now();
  auto wall = clock.wall_now();
  clock.sleep_for(400ms);
  clock.advance(2s);
  EXPECT_EQ(clock.now() - start, 2400ms);
  EXPECT_EQ(clock.wall_now() - wall, 2400ms);
  ASSERT_EQ(clock.sleeps().size(), 1u);
  EXPECT_EQ(clock.sleeps()[0], 400ms);
}

TEST(SystemClock, SleepWaitsAtLeastTheDuration) {
  auto& clock = system_clock();
  auto before = clock.now();
  clock.sleep_for(5ms);
  // Real sleeping may overshoot but not undershoot, so only a lower bound is checked.
  EXPECT_GE(clock.now() - before, 5ms);
}

}  // namespace
}  // namespace vyk::platform
