// How the program names the system it was built for in texts that describe
// it: the user agents and the update manifest's platform key.
#pragma once

#include <string_view>

namespace vyk::platform {

#if defined(_WIN32)
inline constexpr std::string_view kSystemName = "Windows";
inline constexpr std::string_view kUpdatePlatformKey = "windows-x86_64";
#else
inline constexpr std::string_view kSystemName = "Linux";
inline constexpr std::string_view kUpdatePlatformKey = "linux-x86_64";
#endif

}  // namespace vyk::platform
