// The process's environment variables. Reading is thread-safe: the program
// never sets any.
#pragma once

#include <optional>
#include <string>

namespace vyk::platform {

// The variable's value (raw bytes), or nothing when it is not set.
std::optional<std::string> environment_variable(const char* name);

}  // namespace vyk::platform
