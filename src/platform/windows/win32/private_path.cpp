/*
 * Checks whether a path is private to the user through the Win32 security helper.
 */
#include "platform/private_path.hpp"

#include "platform/windows/win32/security.hpp"

namespace vyk::platform {

bool is_private_to_user(const std::filesystem::path& path) {
  return win32::is_private_path(path.wstring());
}

}  // namespace vyk::platform
