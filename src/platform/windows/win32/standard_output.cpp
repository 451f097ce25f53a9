/*
 * Writes bytes to standard output unchanged, with no newline translation.
 */
#include "platform/standard_output.hpp"

#include <fcntl.h>
#include <io.h>

#include <cstdio>

namespace vyk::platform {

void write_standard_output(std::string_view bytes) {
  // Flush text already buffered before the mode changes.
  std::fflush(stdout);
  ::_setmode(::_fileno(stdout), _O_BINARY);
  std::fwrite(bytes.data(), 1, bytes.size(), stdout);
  std::fflush(stdout);
}

}  // namespace vyk::platform
