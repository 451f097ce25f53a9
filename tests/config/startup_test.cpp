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

std::string start_line(const std::string& id) {
  return kTime + "  INFO VYK ZELT v0\\.10\\.1 starting \\(rig_id=" + id + "\\)";
}

// The lines that match `pattern` whole; the program may log other start-up
// lines around the ones a test looks at.
std::vector<std::smatch> matching(const std::vector<std::string>& lines, const std::string& pattern) {
  std::vector<std::smatch> found;
  const std::regex expression(pattern);
  for (const auto& line : lines) {
    std::smatch match;
    if (std::regex_match(line, match, expression)) found.push_back(match);
  }
  return found;
}

// Every line is a plain log line at INFO or above (the default filter).
void expect_plain_info_lines(const ProgramRun& run) {
  EXPECT_FALSE(run.lines.empty());
  EXPECT_EQ(matching(run.lines, kTime + "  INFO .*|" + kTime + "  WARN .*|" + kTime + " ERROR .*").size(),
            run.lines.size())
      << run.result.output;
}

TEST(Startup, LogsTheStartLineWithAStableRigIdAndExitsCleanly) {
  TempDir dir;
  const fs::path rig_file = dir.path() / "data" / "VYK Zelt" / "rig_id.txt";

  ProgramRun first = run_program(dir, {"NO_COLOR=1"});
  ASSERT_TRUE(first.result.succeeded()) << first.result.error << " exit " << first.result.exit_code;
  expect_plain_info_lines(first);
  auto generated = matching(first.lines, kTime + R"(  INFO generated new rig_id: (rig-[0-9a-f]{16}) \(persisted to )" +
                                             rig_file.string() + R"(\))");
  ASSERT_EQ(generated.size(), 1u) << first.result.output;
  const std::string id = generated[0][1];
  EXPECT_EQ(matching(first.lines, start_line(id)).size(), 1u) << first.result.output;
  EXPECT_EQ(read_bytes(rig_file), id);
  struct stat info {};
  ASSERT_EQ(::stat(rig_file.parent_path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  ProgramRun second = run_program(dir, {"NO_COLOR=1"});
  ASSERT_TRUE(second.result.succeeded());
  EXPECT_TRUE(matching(second.lines, ".*generated new rig_id.*").empty()) << second.result.output;
  EXPECT_EQ(matching(second.lines, start_line(id)).size(), 1u) << second.result.output;
}

TEST(Startup, AnInvalidLogFilterFallsBackToInfo) {
  TempDir dir;
  dir.write("data/VYK Zelt/rig_id.txt", "rig-filter");
  for (const char* filter : {"VYK_LOG=no such level=x=y", "VYK_LOG=\xff"}) {
    ProgramRun run = run_program(dir, {"NO_COLOR=1", filter});
    ASSERT_TRUE(run.result.succeeded()) << filter;
    expect_plain_info_lines(run);
    EXPECT_EQ(matching(run.lines, start_line("rig-filter")).size(), 1u) << run.result.output;
  }
}

// An empty NO_COLOR leaves the colours on, also when the output is not a terminal.
TEST(Startup, ColoursTheLineUnlessNoColorIsSet) {
  TempDir dir;
  dir.write("data/VYK Zelt/rig_id.txt", "rig-colour");

  ProgramRun run = run_program(dir, {"NO_COLOR="});

  ASSERT_TRUE(run.result.succeeded());
  EXPECT_EQ(matching(run.lines,
                     "\x1b\\[2m" + kTime +
                         "\x1b\\[0m \x1b\\[32m INFO\x1b\\[0m VYK ZELT v0\\.10\\.1 starting \\(rig_id=rig-colour\\)")
                .size(),
            1u)
      << run.result.output;
}

}  // namespace
}  // namespace vyk::config
