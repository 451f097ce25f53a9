// Process-wide logging: one line per event on standard output,
// "{UTC RFC 3339 time with microseconds}Z {LEVEL:>5} {message}".
//
// Every module logs under its module path as target, for example
// "vyk_zelt_lib::history". The filter comes from the VYK_LOG variable
// (default and fallback "info"); NO_COLOR set to a non-empty value turns the
// ANSI colours off. All functions here are thread-safe.
//
// Every text handed to a line as an argument (a path, a reply of the web
// service, a library's message) is written through `escaped`, so no such
// text can end the line, forge another or drive the terminal; only the
// format string itself, the program's own text, is written as it stands.
#pragma once

#include <fmt/format.h>
#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>

#include "log/escaped.hpp"
#include "log/log_filter.hpp"

namespace vyk::log {

// An argument text as a line shows it (escaped).
struct ArgumentText {
  std::string_view text;
};

}  // namespace vyk::log

template <>
struct fmt::formatter<vyk::log::ArgumentText> : fmt::formatter<std::string_view> {
  template <typename FormatContext>
  auto format(const vyk::log::ArgumentText& argument, FormatContext& context) const {
    return fmt::formatter<std::string_view>::format(vyk::log::escaped(argument.text), context);
  }
};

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

namespace detail {

// Writes a finished message as it stands.
void write(Level level, std::string_view target, std::string_view message);

// A text argument as ArgumentText; anything else (numbers, durations) as it is.
template <typename T>
decltype(auto) argument(const T& value) {
  if constexpr (std::is_pointer_v<T> && std::is_convertible_v<T, const char*>) {
    return ArgumentText{value != nullptr ? std::string_view(value) : std::string_view()};
  } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    return ArgumentText{std::string_view(value)};
  } else {
    return (value);
  }
}

}  // namespace detail

template <typename... Args>
void emit(Level level, std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  if (!enabled(level, target)) return;
  detail::write(level, target, fmt::format(fmt::runtime(fmt::string_view(format)), detail::argument(args)...));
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
