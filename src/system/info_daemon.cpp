/*
 * Starts a named, detached thread and turns a failure to create it into `std::logic_error`.
 */
#include "system/info_daemon.hpp"

#include <stdexcept>
#include <string>
#include <system_error>

#include "platform/named_thread.hpp"

namespace vyk::system {

void start_daemon(std::string_view name, std::string_view log_target, std::string_view spawn_failure_text,
                  std::function<void()> body) {
  try {
    platform::start_named_thread(std::string(name), log_target, "background reader", std::move(body)).detach();
  } catch (const std::system_error&) {
    // Only `std::system_error` is converted; any other exception from `start_named_thread` passes
    // through unchanged.
    throw std::logic_error(std::string(spawn_failure_text));
  }
}

}  // namespace vyk::system
