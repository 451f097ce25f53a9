// Runs the built program the way a user starts it and reads what it logs.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <regex>

#include "config_support.hpp"
#include "platform/process.hpp"

namespace vyk::config {
namespace {

using testing::read_bytes;
using testing::TempDir;
namespace fs = std::filesystem;

struct ProgramRun {
  platform::ProcessResult result;
  std::vector<std::string> lines;
};

// Starts the program with a clean environment: its own data folder and home,
// loopback addresses, a working folder inside the temporary tree.
ProgramRun run_program(const TempDir& dir, const std::vector<std::string>& extra_environment) {
  fs::create_directories(dir.path() / "work");
  std::vector<std::string> argv = {"/usr/bin/env",
                                   "-i",
                                   "-C",
                                   (dir.path() / "work").string(),
                                   "HOME=" + (dir.path() / "home").string(),
                                   "XDG_DATA_HOME=" + (dir.path() / "data").string(),
                                   "ORVAN_BASE_URL=http://127.0.0.1:9",
                                   "VYK_PING_TARGET=127.0.0.1"};
  argv.insert(argv.end(), extra_environment.begin(), extra_environment.end());
  argv.push_back(VYK_ZELT_EXECUTABLE);
  ProgramRun run;
  run.result = platform::run_process(argv);
  std::string_view output = run.result.output;
  while (!output.empty()) {
    auto end = output.find('\n');
    run.lines.emplace_back(output.substr(0, end));
    output.remove_prefix(end == std::string_view::npos ? output.size() : end + 1);
  }
  return run;
}

const std::string kTime = R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{6}Z)";

TEST(Startup, LogsTheStartLineWithAStableRigIdAndExitsCleanly) {
  TempDir dir;
  const fs::path rig_file = dir.path() / "data" / "VYK Zelt" / "rig_id.txt";

  ProgramRun first = run_program(dir, {"NO_COLOR=1"});
  ASSERT_TRUE(first.result.succeeded()) << first.result.error << " exit " << first.result.exit_code;
  ASSERT_EQ(first.lines.size(), 2u) << first.result.output;
  std::smatch match;
  ASSERT_TRUE(std::regex_match(first.lines[0], match,
                               std::regex(kTime + R"(  INFO generated new rig_id: (rig-[0-9a-f]{16}) \(persisted to )" +
                                          rig_file.string() + R"(\))")))
      << first.lines[0];
  const std::string id = match[1];
  EXPECT_TRUE(std::regex_match(first.lines[1],
                               std::regex(kTime + "  INFO VYK ZELT v0\\.10\\.1 starting \\(rig_id=" + id + "\\)")))
      << first.lines[1];
  EXPECT_EQ(read_bytes(rig_file), id);
  struct stat info {};
  ASSERT_EQ(::stat(rig_file.parent_path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  ProgramRun second = run_program(dir, {"NO_COLOR=1"});
  ASSERT_TRUE(second.result.succeeded());
  ASSERT_EQ(second.lines.size(), 1u) << second.result.output;
  EXPECT_TRUE(std::regex_match(second.lines[0],
                               std::regex(kTime + "  INFO VYK ZELT v0\\.10\\.1 starting \\(rig_id=" + id + "\\)")))
      << second.lines[0];
}

TEST(Startup, AnInvalidLogFilterFallsBackToInfo) {
  TempDir dir;
  dir.write("data/VYK Zelt/rig_id.txt", "rig-filter");
  for (const char* filter : {"VYK_LOG=no such level=x=y", "VYK_LOG=\xff"}) {
    ProgramRun run = run_program(dir, {"NO_COLOR=1", filter});
    ASSERT_TRUE(run.result.succeeded()) << filter;
    ASSERT_EQ(run.lines.size(), 1u) << run.result.output;
    EXPECT_TRUE(std::regex_match(run.lines[0],
                                 std::regex(kTime + "  INFO VYK ZELT v0\\.10\\.1 starting \\(rig_id=rig-filter\\)")))
        << run.lines[0];
  }
}

// An empty NO_COLOR leaves the colours on, also when the output is not a terminal.
TEST(Startup, ColoursTheLineUnlessNoColorIsSet) {
  TempDir dir;
  dir.write("data/VYK Zelt/rig_id.txt", "rig-colour");

  ProgramRun run = run_program(dir, {"NO_COLOR="});

  ASSERT_TRUE(run.result.succeeded());
  ASSERT_EQ(run.lines.size(), 1u) << run.result.output;
  EXPECT_TRUE(std::regex_match(run.lines[0], std::regex("\x1b\\[2m" + kTime +
                                                        "\x1b\\[0m \x1b\\[32m INFO\x1b\\[0m VYK ZELT v0\\.10\\.1 "
                                                        "starting \\(rig_id=rig-colour\\)")))
      << run.lines[0];
}

}  // namespace
}  // namespace vyk::config
