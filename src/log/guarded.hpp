// The catch-all at the program's edges: C callbacks (GTK signals, GLib's log
// handler, libcurl's callbacks) and thread bodies, where no exception may
// unwind. An exception thrown by the guarded body is logged at ERROR as
// "{what} failed: {reason}" ("{what} failed" when it is no std::exception)
// under the caller's target, and goes no further. Thread-safe.
#pragma once

#include <exception>
#include <string_view>
#include <utility>

namespace vyk::log {

// Logs the exception being handled; only inside a catch block.
void log_caught(std::string_view target, std::string_view what) noexcept;

template <class Body>
void guarded(std::string_view target, std::string_view what, Body&& body) noexcept {
  try {
    std::forward<Body>(body)();
  } catch (...) {
    log_caught(target, what);
  }
}

// The body's value, or `fallback` when it threw.
template <class R, class Body>
R guarded(std::string_view target, std::string_view what, R fallback, Body&& body) noexcept {
  try {
    return std::forward<Body>(body)();
  } catch (...) {
    log_caught(target, what);
  }
  return fallback;
}

}  // namespace vyk::log
