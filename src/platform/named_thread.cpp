/*
 * Starts a std::thread that first names itself and then runs body through log::guarded.
 */
#include "platform/named_thread.hpp"

#include <utility>

#include "log/guarded.hpp"
#include "platform/thread_name.hpp"

namespace vyk::platform {

std::thread start_named_thread(std::string name, std::string_view log_target, std::string_view what,
                               std::function<void()> body) {
  // Every argument is captured by value, so the caller's string_views need not outlive this call.
  return std::thread(
      [name = std::move(name), target = std::string(log_target), what = std::string(what), body = std::move(body)] {
        name_current_thread(name);
        log::guarded(target, what, body);
      });
}

}  // namespace vyk::platform
