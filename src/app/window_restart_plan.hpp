// When the window's process starts itself again after its web process died
// while starting (WebKitGTK's launcher then ends the process with a fatal
// GLib error; no signal of the web view reports it): only for that failure,
// after the page reload's back-off, and at most kMaxRestartsInARow times
// before the page has stayed up (app::ReloadBackoff's settling); then the
// program gives up. The state passes from one start to the next as text.
// Pure; not thread-safe.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "app/reload_backoff.hpp"

namespace vyk::app {

inline constexpr unsigned kMaxRestartsInARow = 5;

// True for the fatal messages of a web process that ended while it started.
bool is_web_process_start_failure(std::string_view message);

struct WindowRestartState {
  ReloadBackoff backoff;
  unsigned restarts = 0;     // restarts in a row
  std::string process_name;  // the name the process had before the first restart

  // "{restarts};{back-off};{name}".
  std::string saved() const;
  // The state from saved(); a fresh one when the text is not such a state.
  static WindowRestartState from_saved(std::string_view text);
};

struct RestartDecision {
  enum class Kind { not_ours, restart, give_up };
  Kind kind = Kind::not_ours;
  std::chrono::seconds delay{0};  // for restart: how long the next start waits first
};

// Decides what a fatal `message` at `now` calls for, and counts it in `state`.
RestartDecision decide_restart(WindowRestartState& state, std::string_view message,
                               ReloadBackoff::Clock::time_point now);

}  // namespace vyk::app
