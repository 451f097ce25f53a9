// The process's environment variables. Reading is thread-safe as long as no
// thread sets variables at the same time; start-up sets them before any
// other thread runs.
#pragma once

#include <optional>
#include <string>

namespace vyk::platform {

// The variable's value (raw bytes), or nothing when it is not set.
std::optional<std::string> environment_variable(const char* name);

// Sets the variable unless it is already set.
void set_environment_default(const std::string& name, const std::string& value);

}  // namespace vyk::platform
