#include "platform/nvml.hpp"

namespace vyk::platform {

// The versioned name: the bare .so comes only with development packages.
const char* nvml_library_file_name() {
  return "libnvidia-ml.so.1";
}

}  // namespace vyk::platform
