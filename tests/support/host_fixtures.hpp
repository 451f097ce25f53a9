// The fixture root the host reader tests read instead of the real /proc and
// /sys. Thread-safe.
#pragma once

#include <filesystem>

namespace vyk::host_testing {

inline std::filesystem::path fixture_root() {
  return std::filesystem::path(VYK_TEST_FIXTURES) / "system_host/rig_a";
}

}  // namespace vyk::host_testing
