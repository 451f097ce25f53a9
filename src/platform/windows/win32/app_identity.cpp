/*
 * Implements the platform's app identity call on Windows by setting the explicit application user
 * model id.
 */
#include "platform/app_identity.hpp"

#include "platform/windows/win32/app_user_model_id.hpp"

namespace vyk::platform {

Result<void> set_process_app_identity(std::string_view app_id) {
  return win32::set_app_user_model_id(app_id);
}

}  // namespace vyk::platform
