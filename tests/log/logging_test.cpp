#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "log/logging.hpp"

namespace vyk::log {
namespace {

Clock::time_point at_micros(long long micros) {
  return Clock::time_point(std::chrono::microseconds(micros));
}

// 2026-12-14T06:00:36.000042Z
const Clock::time_point kWhen = at_micros(1797228036LL * 1'000'000 + 42);

TEST(LogLine, PlainFormHasMicrosecondsZuluAndRightAlignedLevel) {
  EXPECT_EQ(format_line(kWhen, Level::info, "hello", false), "2026-12-14T06:00:36.000042Z  INFO hello");
  EXPECT_EQ(format_line(kWhen, Level::warn, "w", false), "2026-12-14T06:00:36.000042Z  WARN w");
  EXPECT_EQ(format_line(kWhen, Level::error, "e", false), "2026-12-14T06:00:36.000042Z ERROR e");
  EXPECT_EQ(format_line(kWhen, Level::trace, "t", false), "2026-12-14T06:00:36.000042Z TRACE t");
}

TEST(LogLine, ColouredFormWrapsTimeAndLevelInAnsiCodes) {
  EXPECT_EQ(format_line(kWhen, Level::warn, "w", true),
            "\x1b[2m2026-12-14T06:00:36.000042Z\x1b[0m \x1b[33m WARN\x1b[0m w");
}

TEST(LogFilter, DefaultAdmitsInfoAndAbove) {
  Filter filter;
  EXPECT_TRUE(filter.admits(Level::error, "vyk_zelt_lib"));
  EXPECT_TRUE(filter.admits(Level::info, "vyk_zelt_lib::history"));
  EXPECT_FALSE(filter.admits(Level::debug, "vyk_zelt_lib"));
}

TEST(LogFilter, DirectivesTable) {
  struct Case {
    const char* directives;
    Level level;
    const char* target;
    bool admitted;
  };
  const std::vector<Case> cases = {
      {"debug", Level::debug, "vyk_zelt_lib", true},
      {"WARN", Level::info, "vyk_zelt_lib", false},
      {"info,vyk_zelt_lib::history=trace", Level::trace, "vyk_zelt_lib::history", true},
      {"info,vyk_zelt_lib::history=trace", Level::trace, "vyk_zelt_lib::historyx", false},
      {"info,vyk_zelt_lib::history=trace", Level::debug, "vyk_zelt_lib::system", false},
      {"info,vyk_zelt_lib=off,vyk_zelt_lib::orvan=debug", Level::error, "vyk_zelt_lib::system", false},
      {"info,vyk_zelt_lib=off,vyk_zelt_lib::orvan=debug", Level::debug, "vyk_zelt_lib::orvan::client", true},
      {"vyk_zelt_lib::system", Level::trace, "vyk_zelt_lib::system::gpu", true},
      {"vyk_zelt_lib::system", Level::warn, "vyk_zelt_lib::orvan", false},
      {"vyk_zelt_lib::system", Level::error, "vyk_zelt_lib::orvan", true},
      {"off", Level::error, "vyk_zelt_lib", false},
  };
  for (const auto& c : cases) {
    auto filter = Filter::parse(c.directives);
    ASSERT_TRUE(filter.has_value()) << c.directives;
    EXPECT_EQ(filter->admits(c.level, c.target), c.admitted) << c.directives << " / " << c.target;
  }
}

TEST(LogFilter, InvalidDirectivesAreRefused) {
  // A bare word that is neither a level nor one of the program's module paths
  // is a typo, not a target: taking it as one would silence every line.
  for (const char* text : {"", " , ", "vyk!", "a=b", "=info", "vyk zelt=info", "x=info=debug", "warning", "debgu",
                           "info,verbose", "vyk_zelt_lib::", "vyk_zelt_libx", "other::vyk_zelt_lib"}) {
    EXPECT_FALSE(Filter::parse(text).has_value()) << '"' << text << '"';
  }
}

TEST(Logger, FilteredEventsNeverReachTheSink) {
  std::vector<std::string> lines;
  set_sink([&](std::string_view line) { lines.emplace_back(line); });
  configure(Filter(), false);
  info("vyk_zelt_lib", "VYK ZELT v{} starting (rig_id={})", "0.10.1", "rig-1");
  debug("vyk_zelt_lib", "hidden {}", 1);
  set_sink(nullptr);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].ends_with("  INFO VYK ZELT v0.10.1 starting (rig_id=rig-1)\n")) << lines[0];
  EXPECT_EQ(lines[0].find('\x1b'), std::string::npos);
}

// Every text argument is escaped by the logger itself, whatever its type, so
// a folder named with a line feed and ESC cannot forge a line or drive the
// terminal; the format string, numbers and the line's own colours stay.
TEST(Logger, EscapesEveryTextArgument) {
  const std::filesystem::path mount = "/media/u/miner/x\n2026-12-14T06:00:00.000000Z  INFO forged\x1b[2J";
  const std::string escaped_mount = "/media/u/miner/x\\n2026-12-14T06:00:00.000000Z  INFO forged\\x{1b}[2J";
  const char* null_text = nullptr;
  char buffer[] = "buf\rfer";
  struct Case {
    std::string line;  // what the call logged, with its line end
    std::string tail;  // what the line must end with
  };
  std::vector<std::string> lines;
  set_sink([&](std::string_view line) { lines.emplace_back(line); });
  configure(Filter(), true);
  warn("vyk_zelt_lib::cleanup", "left {} alone: another file system is mounted there", mount.string());
  warn("t", "{} | {} | {} | {}", std::string_view("a\tb"), "lit\x7f", null_text, buffer);
  error("t", "code {} in {:.1f} s\n{}", 42, 1.25, std::string("two\u2028lines"));
  info("t", "{:>6}|", std::string("\x1b"));
  set_sink(nullptr);
  configure(Filter(), false);

  const Case cases[] = {
      {lines.at(0), "left " + escaped_mount + " alone: another file system is mounted there\n"},
      {lines.at(1), "a\\tb | lit\\x{7f} |  | buf\\rfer\n"},
      {lines.at(2), "code 42 in 1.2 s\ntwo\\x{2028}lines\n"},
      {lines.at(3), "\\x{1b}|\n"},
  };
  ASSERT_EQ(lines.size(), 4u);
  for (const Case& c : cases) {
    EXPECT_TRUE(c.line.ends_with(c.tail)) << c.line;
    // The line's own colour codes: time, level and the reset after it, no more.
    EXPECT_EQ(std::count(c.line.begin(), c.line.end(), '\x1b'), 4) << c.line;
  }
  EXPECT_EQ(std::count(lines[0].begin(), lines[0].end(), '\n'), 1);
}

}  // namespace
}  // namespace vyk::log
