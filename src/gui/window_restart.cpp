#include "gui/window_restart.hpp"

#include <linux/close_range.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/window_restart_plan.hpp"
#include "log/logging.hpp"
#include "platform/process_exit.hpp"

extern char** environ;

namespace vyk::gui {
namespace {

constexpr std::string_view kWindowRestartLogTarget = "vyk_zelt_lib";
constexpr std::string_view kStateVariable = "VYK_WINDOW_RESTART";

std::vector<std::string>& arguments() {
  static std::vector<std::string> kept;
  return kept;
}

app::WindowRestartState& restart_state() {
  static app::WindowRestartState state;
  return state;
}

// The process's name as `ps` and `pgrep` show it (the main thread's).
std::string process_name() {
  std::ifstream comm("/proc/self/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

// Starts this program again in place with the restart state; returns only
// when that failed, with the error.
int start_again() {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) environment.emplace_back(*entry);
  environment.push_back(std::string(kStateVariable) + "=" + restart_state().saved());
  std::vector<char*> envp;
  for (auto& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::vector<char*> argv;
  for (auto& argument : arguments()) argv.push_back(argument.data());
  argv.push_back(nullptr);
  // Nothing of this start passes to the next: the lock, the socket, the X
  // connection and the web process's channels all close.
  ::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC);
  ::execve("/proc/self/exe", argv.data(), envp.data());
  return errno;
}

}  // namespace

void prepare_window_restart(int argc, char** argv) {
  arguments().assign(argv, argv + argc);
  const std::string name(kStateVariable);
  const char* saved = std::getenv(name.c_str());
  if (saved == nullptr) return;
  restart_state() = app::WindowRestartState::from_saved(saved);
  ::unsetenv(name.c_str());
  // Started through /proc/self/exe, the process is named "exe" until it
  // takes its own name back.
  const std::string& own_name = restart_state().process_name;
  if (!own_name.empty()) ::prctl(PR_SET_NAME, own_name.c_str(), 0, 0, 0);
  std::this_thread::sleep_for(restart_state().backoff.current_delay());
}

void restart_after_fatal_error(std::string_view domain, std::string_view message) {
  static std::atomic<bool> restarting{false};
  if (arguments().empty() || restarting.exchange(true)) return;
  app::WindowRestartState& state = restart_state();
  const auto decision = app::decide_restart(state, message, app::ReloadBackoff::Clock::now());
  switch (decision.kind) {
    case app::RestartDecision::Kind::not_ours: return;
    case app::RestartDecision::Kind::give_up: {
      const std::string line =
          log::format_line(log::Clock::now(), log::Level::error,
                           "the window's web process ended while starting " + std::to_string(state.restarts + 1) +
                               " times in a row (" + log::escaped(message) + "); giving up",
                           false);
      std::fprintf(stderr, "%s\n", line.c_str());
      platform::exit_process_now(101);
    }
    case app::RestartDecision::Kind::restart: break;
  }
  log::error(kWindowRestartLogTarget, "the window ended on a fatal error of {} ({}); starting it again in {} s", domain,
             message, decision.delay.count());
  if (state.process_name.empty()) state.process_name = process_name();
  const int error = start_again();
  log::error(kWindowRestartLogTarget, "could not start the window again: {}", std::strerror(error));
}

}  // namespace vyk::gui
