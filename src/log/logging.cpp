/*
 * Keeps one process-wide logger state behind a single mutex: the filter, the colour choice, an
 * optional sink and whether install has run. install seeds the filter from VYK_LOG and the colour
 * from NO_COLOR once, while configure and set_sink replace parts of that state later. enabled asks
 * the filter, and detail::write stamps, formats and delivers a line under the same lock, so lines
 * from different threads never interleave. format_line reads no shared state.
 */
#include "log/logging.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>

#include "json/utf8.hpp"
#include "platform/environment.hpp"

namespace vyk::log {
namespace {

// The one shared state; every field is read or written only while `mutex` is held.
struct Logger {
  std::mutex mutex;
  Filter filter;
  bool colour = true;
  bool installed = false;
  std::function<void(std::string_view)> sink;
};

Logger& logger() {
  // A function-local static is built on first use, and C++ makes that first construction
  // thread-safe.
  static Logger instance;
  return instance;
}

// The ANSI foreground colour of each level; `off` gets no code, since no line is written at that
// level.
std::string_view colour_code(Level level) {
  switch (level) {
    case Level::error: return "\x1b[31m";
    case Level::warn: return "\x1b[33m";
    case Level::info: return "\x1b[32m";
    case Level::debug: return "\x1b[34m";
    case Level::trace: return "\x1b[35m";
    case Level::off: break;
  }
  return "";
}

}  // namespace

std::string format_line(Clock::time_point when, Level level, std::string_view message, bool colour) {
  // Integer division truncates toward zero, so a time before the epoch gives a negative remainder.
  // For -1 µs, seconds is 0 and fraction is -1, and the block below turns that into -1 s and
  // 999999.
  auto micros = std::chrono::duration_cast<std::chrono::microseconds>(when.time_since_epoch()).count();
  auto seconds = static_cast<std::time_t>(micros / 1'000'000);
  auto fraction = micros % 1'000'000;
  if (fraction < 0) {
    fraction += 1'000'000;
    seconds -= 1;
  }
  const std::chrono::sys_seconds whole{std::chrono::seconds(seconds)};
  // Flooring to days keeps the time of day non-negative before the epoch, so hh_mm_ss never sees a
  // negative span.
  const auto day = std::chrono::floor<std::chrono::days>(whole);
  const std::chrono::year_month_day date(day);
  const std::chrono::hh_mm_ss clock_time(whole - day);
  std::string time =
      fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:06}Z", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), clock_time.hours().count(),
                  clock_time.minutes().count(), clock_time.seconds().count(), fraction);
  // The level name is right-aligned in five columns, so "INFO" becomes " INFO" and messages line
  // up.
  if (!colour) return fmt::format("{} {:>5} {}", time, level_name(level), message);
  // The timestamp is dimmed and the level coloured, and each is followed by a reset so the message
  // keeps the terminal's own colour.
  return fmt::format("\x1b[2m{}\x1b[0m {}{:>5}\x1b[0m {}", time, colour_code(level), level_name(level), message);
}

bool install() {
  auto& state = logger();
  std::lock_guard lock(state.mutex);
  // Later calls change nothing, so a configure made after the first install is not undone.
  if (state.installed) return false;
  state.installed = true;
  const auto directives = platform::environment_variable("VYK_LOG");
  // The default is set first, so unset, non-UTF-8 or unparseable directives all leave INFO and
  // above.
  state.filter = Filter();
  if (directives && json::is_valid_utf8(*directives)) {
    if (auto parsed = Filter::parse(*directives)) state.filter = *parsed;
  }
  const auto no_colour = platform::environment_variable("NO_COLOR");
  // Colour stays on when NO_COLOR is unset or set to an empty value.
  state.colour = !no_colour || no_colour->empty();
  return true;
}

void configure(const Filter& filter, bool colour) {
  auto& state = logger();
  std::lock_guard lock(state.mutex);
  state.filter = filter;
  state.colour = colour;
}

void set_sink(std::function<void(std::string_view)> sink) {
  auto& state = logger();
  std::lock_guard lock(state.mutex);
  state.sink = std::move(sink);
}

bool enabled(Level level, std::string_view target) {
  auto& state = logger();
  std::lock_guard lock(state.mutex);
  return state.filter.admits(level, target);
}

void detail::write(Level level, std::string_view /*target*/, std::string_view message) {
  // The time is taken before the lock, so it marks the call itself and not the moment the lock was
  // got.
  auto now = Clock::now();
  auto& state = logger();
  std::lock_guard lock(state.mutex);
  std::string line = format_line(now, level, message, state.colour);
  line.push_back('\n');
  // The sink runs while the non-recursive mutex is held, so a sink that logs would block on that
  // lock.
  if (state.sink) {
    state.sink(line);
    return;
  }
  std::fwrite(line.data(), 1, line.size(), stdout);
  // Each line is flushed at once, so it is visible even when the process ends without a normal
  // exit.
  std::fflush(stdout);
}

}  // namespace vyk::log
