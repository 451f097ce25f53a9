/*
 * Gives the bare file name of the NVML library on Windows.
 */
#include "platform/nvml.hpp"

namespace vyk::platform {

const char* nvml_library_file_name() {
  return "nvml.dll";
}

}  // namespace vyk::platform
