/*
 * Formats the output-cap error text, writing the byte limit in decimal digits.
 */
#include "platform/process.hpp"

namespace vyk::platform {

std::string too_much_output_error(std::size_t max_output) {
  return "it wrote more than " + std::to_string(max_output) + " bytes of output and was stopped";
}

}  // namespace vyk::platform
