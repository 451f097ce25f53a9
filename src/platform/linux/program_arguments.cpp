/*
 * Copies the command-line arguments after the program name: argc 3 gives two strings, and argc 0
 * or 1 gives none.
 */
#include "platform/program_arguments.hpp"

#include <algorithm>

namespace vyk::platform {

std::vector<std::string> program_arguments(int argc, char** argv) {
  return std::vector<std::string>(argv + std::min(argc, 1), argv + argc);
}

}  // namespace vyk::platform
