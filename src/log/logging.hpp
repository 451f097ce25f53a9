// Process-wide logging: one line per event on standard output,
// "{UTC RFC 3339 time with microseconds}Z {LEVEL:>5} {message}".
//
// Every module logs under its module path as target, for example
// "vyk_zelt_lib::history". The filter comes from the VYK_LOG variable
// (default and fallback "info"); NO_COLOR set to a non-empty value turns the
// ANSI colours off. All functions here are thread-safe.
#pragma once

#include <fmt/format.h>
#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "log/log_filter.hpp"

namespace vyk::log {

using Clock = std::chrono::system_clock;

// Formats one line without its line end. Pure.
std::string format_line(Clock::time_point when, Level level, std::string_view message, bool colour);

// Reads VYK_LOG and NO_COLOR and installs the logger. Only the first call has
// an effect; later calls return false and change nothing.
bool install();

// Replaces the filter and the colour choice. For tests.
void configure(const Filter& filter, bool colour);

// Where finished lines go (standard output by default). The sink receives the
// line with its line end. For tests; pass nullptr to restore standard output.
void set_sink(std::function<void(std::string_view)> sink);

bool enabled(Level level, std::string_view target);
void write(Level level, std::string_view target, std::string_view message);

template <typename... Args>
void emit(Level level, std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  if (enabled(level, target)) write(level, target, fmt::format(format, std::forward<Args>(args)...));
}

template <typename... Args>
void error(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  emit(Level::error, target, format, std::forward<Args>(args)...);
}
template <typename... Args>
void warn(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  emit(Level::warn, target, format, std::forward<Args>(args)...);
}
template <typename... Args>
void info(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  emit(Level::info, target, format, std::forward<Args>(args)...);
}
template <typename... Args>
void debug(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  emit(Level::debug, target, format, std::forward<Args>(args)...);
}
template <typename... Args>
void trace(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  emit(Level::trace, target, format, std::forward<Args>(args)...);
}

}  // namespace vyk::log
