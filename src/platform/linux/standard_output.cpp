/*
 * Writes the bytes unchanged to stdout and flushes them immediately.
 */
#include "platform/standard_output.hpp"

#include <cstdio>

namespace vyk::platform {

void write_standard_output(std::string_view bytes) {
  std::fwrite(bytes.data(), 1, bytes.size(), stdout);
  std::fflush(stdout);
}

}  // namespace vyk::platform
