// The program's one way to start a thread: the thread is named for debuggers
// and process listings (cut to the platform's limit) and its body runs under
// log::guarded, so an exception is logged at ERROR under `log_target` as
// "{what} failed: ..." and ends only that thread. Thread-safe.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <thread>

namespace vyk::platform {

// Starts the thread; std::system_error when the system refuses one. The
// caller joins or detaches it.
std::thread start_named_thread(std::string name, std::string_view log_target, std::string_view what,
                               std::function<void()> body);

}  // namespace vyk::platform
