#include "app/window_restart_plan.hpp"

#include <charconv>

namespace vyk::app {

bool is_web_process_start_failure(std::string_view message) {
  // The launcher's read of the new web process's id, which fails when the
  // process dies before it has started.
  return message.starts_with("readPIDFromPeer:");
}

std::string WindowRestartState::saved() const {
  return std::to_string(restarts) + ";" + backoff.saved() + ";" + process_name;
}

WindowRestartState WindowRestartState::from_saved(std::string_view text) {
  WindowRestartState state;
  const auto first = text.find(';');
  const auto second = first == std::string_view::npos ? first : text.find(';', first + 1);
  if (second == std::string_view::npos) return state;
  const std::string_view count = text.substr(0, first);
  unsigned restarts = 0;
  const auto parsed = std::from_chars(count.data(), count.data() + count.size(), restarts);
  if (parsed.ec != std::errc() || parsed.ptr != count.data() + count.size()) return state;
  state.restarts = restarts;
  state.backoff = ReloadBackoff::from_saved(text.substr(first + 1, second - first - 1));
  state.process_name = std::string(text.substr(second + 1));
  return state;
}

RestartDecision decide_restart(WindowRestartState& state, std::string_view message,
                               ReloadBackoff::Clock::time_point now) {
  if (!is_web_process_start_failure(message)) return {};
  const auto delay = state.backoff.next_delay(now);
  // A first delay means the page had settled (or never failed): a new run.
  if (delay == ReloadBackoff::kFirstDelay) state.restarts = 0;
  if (state.restarts >= kMaxRestartsInARow) return {RestartDecision::Kind::give_up, delay};
  ++state.restarts;
  return {RestartDecision::Kind::restart, delay};
}

}  // namespace vyk::app
