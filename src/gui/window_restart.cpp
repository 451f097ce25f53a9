#include "gui/window_restart.hpp"

#include <linux/close_range.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "app/reload_backoff.hpp"
#include "log/logging.hpp"

extern char** environ;

namespace vyk::gui {
namespace {

constexpr std::string_view kWindowRestartLogTarget = "vyk_zelt_lib";
constexpr std::string_view kStateVariable = "VYK_WINDOW_RESTART";

std::vector<std::string>& arguments() {
  static std::vector<std::string> kept;
  return kept;
}

app::ReloadBackoff& backoff() {
  static app::ReloadBackoff state;
  return state;
}

}  // namespace

void prepare_window_restart(int argc, char** argv) {
  arguments().assign(argv, argv + argc);
  const std::string name(kStateVariable);
  if (const char* saved = std::getenv(name.c_str()); saved != nullptr) {
    backoff() = app::ReloadBackoff::from_saved(saved);
    ::unsetenv(name.c_str());
  }
}

void restart_after_fatal_error(std::string_view domain, std::string_view message) {
  static std::atomic<bool> restarting{false};
  if (restarting.exchange(true) || arguments().empty()) return;
  const auto delay = backoff().next_delay(app::ReloadBackoff::Clock::now());
  log::error(kWindowRestartLogTarget, "the window ended on a fatal error of {} ({}); starting it again in {} s", domain,
             message, delay.count());
  std::this_thread::sleep_for(delay);

  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) environment.emplace_back(*entry);
  environment.push_back(std::string(kStateVariable) + "=" + backoff().saved());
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
  log::error(kWindowRestartLogTarget, "could not start the window again: {}", std::strerror(errno));
}

}  // namespace vyk::gui
