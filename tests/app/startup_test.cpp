// Runs the built program the way a user starts it and reads what it logs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <string_view>

#include "build_settings.hpp"
#include "config/config_support.hpp"
#include "platform/process.hpp"
#include "support/temp_dir.hpp"

namespace vyk::config {
namespace {

using testing::read_bytes;
using vyk::testing::TempDir;
namespace fs = std::filesystem;

struct ProgramRun {
  platform::ProcessResult result;
  std::vector<std::string> lines;
};

// Starts the program with a clean environment: its own data folder, home and
// runtime folder (so the single-instance claim is its own), loopback
// addresses, a working folder inside the temporary tree, and no display. The
// lines looked at here come before the window: without a display the program
// ends (or is stopped after the time limit) once they are written, so its exit
// status says nothing about start-up and is not checked.
enum class Captured { standard_output, both, standard_error };

ProgramRun run_program(const TempDir& dir, const std::vector<std::string>& extra_environment,
                       Captured captured = Captured::standard_output) {
  fs::create_directories(dir.path() / "work");
  fs::create_directories(dir.path() / "run");
  fs::permissions(dir.path() / "run", fs::perms::owner_all);
  std::vector<std::string> argv = {"/usr/bin/env",
                                   "-i",
                                   "-C",
                                   (dir.path() / "work").string(),
                                   "HOME=" + (dir.path() / "home").string(),
                                   "XDG_DATA_HOME=" + (dir.path() / "data").string(),
                                   "XDG_CONFIG_HOME=" + (dir.path() / "config").string(),
                                   "XDG_RUNTIME_DIR=" + (dir.path() / "run").string(),
                                   "ORVAN_BASE_URL=http://127.0.0.1:9",
                                   "VYK_PING_TARGET=127.0.0.1"};
  argv.insert(argv.end(), extra_environment.begin(), extra_environment.end());
  argv.push_back(VYK_ZELT_EXECUTABLE);
  if (captured == Captured::both) argv.insert(argv.begin(), {"/bin/sh", "-c", "exec \"$@\" 2>&1", "sh"});
  if (captured == Captured::standard_error) {
    argv.insert(argv.begin(), {"/bin/sh", "-c", "exec \"$@\" 2>&1 >/dev/null", "sh"});
  }
  ProgramRun run;
  platform::ProcessOptions options;
  // The program ends by itself; the limit only guards against a hang.
  options.timeout = std::chrono::seconds(180);
  run.result = platform::run_process(argv, options);
  std::string_view output = run.result.output;
  while (!output.empty()) {
    auto end = output.find('\n');
    run.lines.emplace_back(output.substr(0, end));
    output.remove_prefix(end == std::string_view::npos ? output.size() : end + 1);
  }
  return run;
}

// True for "YYYY-MM-DDTHH:MM:SS.ffffffZ".
bool is_log_time(std::string_view text) {
  constexpr std::string_view kShape = "0000-00-00T00:00:00.000000Z";
  if (text.size() != kShape.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    bool ok = kShape[i] == '0' ? text[i] >= '0' && text[i] <= '9' : text[i] == kShape[i];
    if (!ok) return false;
  }
  return true;
}

// "{time} {LEVEL:>5} {message}" split up; nullopt for any other line.
struct LogLine {
  std::string level;
  std::string message;
};
std::optional<LogLine> parse_plain(std::string_view line) {
  if (line.size() < 34 || !is_log_time(line.substr(0, 27)) || line[27] != ' ' || line[33] != ' ') return std::nullopt;
  std::string_view level = line.substr(28, 5);
  while (!level.empty() && level.front() == ' ') level.remove_prefix(1);
  return LogLine{std::string(level), std::string(line.substr(34))};
}

// The messages of the lines logged at `level`; fails the test for a line that
// is not a plain log line at INFO or above (the default filter).
std::vector<std::string> messages(const ProgramRun& run, const std::string& level) {
  std::vector<std::string> found;
  EXPECT_FALSE(run.lines.empty());
  for (const auto& line : run.lines) {
    auto parsed = parse_plain(line);
    EXPECT_TRUE(parsed && (parsed->level == "INFO" || parsed->level == "WARN" || parsed->level == "ERROR")) << line;
    if (parsed && parsed->level == level) found.push_back(parsed->message);
  }
  return found;
}

int count(const std::vector<std::string>& messages, const std::string& wanted) {
  return static_cast<int>(std::count(messages.begin(), messages.end(), wanted));
}

std::string start_message(const std::string& id) {
  return "VYK ZELT v" + std::string(build::version) + " starting (rig_id=" + id + ")";
}

bool is_generated_id(std::string_view id) {
  return id.size() == 20 && id.starts_with("rig-") &&
         id.find_first_not_of("0123456789abcdef", 4) == std::string_view::npos;
}

TEST(Startup, LogsTheStartLineWithAStableRigId) {
  TempDir dir;
  const fs::path rig_file = dir.path() / "data" / "VYK Zelt" / "rig_id.txt";

  ProgramRun first = run_program(dir, {"NO_COLOR=1"});
  ASSERT_TRUE(first.result.started()) << first.result.error;
  auto info = messages(first, "INFO");
  const std::string generated_prefix = "generated new rig_id: ";
  auto generated =
      std::find_if(info.begin(), info.end(), [&](const auto& m) { return m.starts_with(generated_prefix); });
  ASSERT_NE(generated, info.end()) << first.result.output;
  const std::string id = generated->substr(generated_prefix.size(), 20);
  EXPECT_TRUE(is_generated_id(id)) << id;
  EXPECT_EQ(*generated, generated_prefix + id + " (persisted to " + rig_file.string() + ")");
  EXPECT_EQ(count(info, start_message(id)), 1) << first.result.output;
  EXPECT_EQ(read_bytes(rig_file), id);
  struct stat folder {};
  ASSERT_EQ(::stat(rig_file.parent_path().c_str(), &folder), 0);
  EXPECT_EQ(folder.st_mode & 0777, 0700u);

  ProgramRun second = run_program(dir, {"NO_COLOR=1"});
  ASSERT_TRUE(second.result.started());
  auto again = messages(second, "INFO");
  EXPECT_EQ(count(again, start_message(id)), 1) << second.result.output;
  EXPECT_EQ(std::count_if(again.begin(), again.end(), [&](const auto& m) { return m.starts_with(generated_prefix); }),
            0)
      << second.result.output;
}

TEST(Startup, AnInvalidLogFilterFallsBackToInfo) {
  TempDir dir;
  dir.write("data/VYK Zelt/rig_id.txt", "rig-filter");
  for (const char* filter : {"VYK_LOG=no such level=x=y", "VYK_LOG=\xff"}) {
    ProgramRun run = run_program(dir, {"NO_COLOR=1", filter});
    ASSERT_TRUE(run.result.started()) << filter;
    EXPECT_EQ(count(messages(run, "INFO"), start_message("rig-filter")), 1) << run.result.output;
  }
}

// An empty NO_COLOR leaves the colours on, also when the output is not a terminal.
TEST(Startup, ColoursTheLineUnlessNoColorIsSet) {
  TempDir dir;
  dir.write("data/VYK Zelt/rig_id.txt", "rig-colour");

  ProgramRun run = run_program(dir, {"NO_COLOR="});

  ASSERT_TRUE(run.result.started());
  const std::string before_time = "\x1b[2m";
  const std::string after_time = "\x1b[0m \x1b[32m INFO\x1b[0m " + start_message("rig-colour");
  int found = 0;
  for (const auto& line : run.lines) {
    if (line.starts_with(before_time) && line.ends_with(after_time) &&
        is_log_time(std::string_view(line).substr(before_time.size(), 27)) &&
        line.size() == before_time.size() + 27 + after_time.size()) {
      ++found;
    }
  }
  EXPECT_EQ(found, 1) << run.result.output;
}

// The running copy holds its claim but cannot be reached: the launch tries
// twice, says so on standard error and does not report success.
TEST(Startup, ALaunchThatCannotReachTheRunningCopySaysSo) {
  TempDir dir;
  fs::create_directories(dir.path() / "run");
  fs::permissions(dir.path() / "run", fs::perms::owner_all);
  const fs::path lock = dir.path() / "run" / (std::string(build::app_id) + ".lock");
  const int fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);

  ProgramRun run = run_program(dir, {"NO_COLOR=1"}, Captured::both);
  ::close(fd);
  ASSERT_EQ(run.result.outcome, platform::ProcessOutcome::exited) << run.result.output;
  EXPECT_EQ(run.result.exit_code, 1);
  EXPECT_EQ(
      count(run.lines, "VYK ZELT is already running, but could not be reached: connect: No such file or directory"), 1)
      << run.result.output;
  EXPECT_EQ(std::count_if(
                run.lines.begin(), run.lines.end(),
                [](const auto& line) { return line.find("could not reach the running copy") != std::string::npos; }),
            2)
      << run.result.output;
  EXPECT_EQ(run.result.output.find("starting (rig_id="), std::string::npos);
}

// What writes ended by a kill left in the data folder is gone after the
// next start; other files there stay.
TEST(Startup, TheRunningCopyRemovesLeftoverTemporaryFiles) {
  TempDir dir;
  const std::vector<std::string> leftovers = {"settings.tmp.Ab12Cd", "uptime.tmp.xxxxxx", "rig_id.tmp.000000",
                                              "history-daily.jsonl.tmp.q1w2e3", "session.json.tmp.ZzZzZz"};
  const std::vector<std::string> kept = {"settings.json", "notes.tmp.Ab12Cd", "settings.tmp"};
  for (const auto& name : leftovers) dir.write("data/VYK Zelt/" + name, "half a write");
  for (const auto& name : kept) dir.write("data/VYK Zelt/" + name, "{}");
  dir.write("data/VYK Zelt/rig_id.txt", "rig-leftovers");
  const auto old = fs::file_time_type::clock::now() - std::chrono::minutes(1);
  for (const auto& entry : fs::directory_iterator(dir.path() / "data" / "VYK Zelt")) {
    fs::last_write_time(entry.path(), old);
    fs::permissions(entry.path(), fs::perms::owner_read | fs::perms::owner_write);
  }

  ProgramRun run = run_program(dir, {"NO_COLOR=1"});

  ASSERT_TRUE(run.result.started()) << run.result.error;
  for (const auto& name : leftovers) EXPECT_FALSE(fs::exists(dir.path() / "data" / "VYK Zelt" / name)) << name;
  for (const auto& name : kept) EXPECT_TRUE(fs::exists(dir.path() / "data" / "VYK Zelt" / name)) << name;
}

// Without a display the window cannot open: the reason goes to standard
// error (a windowed program's only visible channel) and the exit code is 101.
TEST(Startup, AFailedWindowStartSaysWhyOnStandardError) {
  TempDir dir;
  ProgramRun run = run_program(dir, {"NO_COLOR=1"}, Captured::standard_error);
  ASSERT_EQ(run.result.outcome, platform::ProcessOutcome::exited) << run.result.output;
  EXPECT_EQ(run.result.exit_code, 101);
  EXPECT_NE(run.result.output.find("running the application failed: Unable to initialize GTK+"), std::string::npos)
      << run.result.output;
}

}  // namespace
}  // namespace vyk::config
