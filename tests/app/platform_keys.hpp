// The release manifest's package key of the system the tests run on, and
// another system's key, whose package this system must never take.
#pragma once

namespace vyk::testing {

#ifdef _WIN32
inline constexpr const char* kOwnPlatformKey = "windows-x86_64";
inline constexpr const char* kOtherPlatformKey = "linux-x86_64";
#else
inline constexpr const char* kOwnPlatformKey = "linux-x86_64";
inline constexpr const char* kOtherPlatformKey = "windows-x86_64";
#endif

}  // namespace vyk::testing
