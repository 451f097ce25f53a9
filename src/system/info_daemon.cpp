#include "system/info_daemon.hpp"

#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>

#include "log/guarded.hpp"
#include "log/logging.hpp"
#include "platform/thread_name.hpp"

namespace vyk::system {

void run_guarded(std::string_view log_target, const std::function<void()>& step) {
  log::guarded(log_target, "background reader", step);
}

void start_daemon(std::string_view name, std::string_view log_target, std::string_view spawn_failure_text,
                  std::function<void()> body) {
  std::string thread_name(name.substr(0, 15));
  std::string target(log_target);
  try {
    std::thread thread([thread_name, target, body = std::move(body)] {
      platform::name_current_thread(thread_name);
      run_guarded(target, body);
    });
    thread.detach();
  } catch (const std::system_error&) {
    throw std::logic_error(std::string(spawn_failure_text));
  }
}

}  // namespace vyk::system
