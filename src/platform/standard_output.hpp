// Writing bytes to standard output exactly as given: on Windows the C
// runtime's text mode would turn each line feed into a carriage return and
// a line feed, so the stream is switched to binary first. For answers that
// another program reads byte for byte.
#pragma once

#include <string_view>

namespace vyk::platform {

// Writes `bytes` to standard output and flushes it.
void write_standard_output(std::string_view bytes);

}  // namespace vyk::platform
