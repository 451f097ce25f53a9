/*
 * Reads an environment variable; nullopt marks an unset variable, distinct from an empty value.
 */
#include "platform/environment.hpp"

#include <stdlib.h>

namespace vyk::platform {

std::optional<std::string> environment_variable(const char* name) {
  const char* value = ::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace vyk::platform
