// Starts the detached background threads of the rig readers. Thread-safe.
#pragma once

#include <functional>
#include <string_view>

namespace vyk::system {

// Starts a detached thread named `name` (cut to Linux's 15 bytes) running
// `body`. An exception escaping `body` is logged at ERROR under `log_target`
// and ends only that thread. A thread that cannot be created is a broken
// invariant: std::logic_error with `spawn_failure_text`.
void start_daemon(std::string_view name, std::string_view log_target, std::string_view spawn_failure_text,
                  std::function<void()> body);

}  // namespace vyk::system
