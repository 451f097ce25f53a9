#include "platform/app_identity.hpp"

namespace vyk::platform {

// On Linux the desktop shell gives the program its name (the desktop
// entry's id); the process itself has nothing to set.
Result<void> set_process_app_identity(std::string_view) {
  return {};
}

}  // namespace vyk::platform
