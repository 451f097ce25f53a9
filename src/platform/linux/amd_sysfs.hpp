// AMD adapters read from amdgpu's sysfs and hwmon files under a filesystem
// root ("/" on a real rig, a fixture tree in tests). Thread-safe.
#pragma once

#include <filesystem>

#include "platform/gpu_sources.hpp"

namespace vyk::platform {

// Every /sys/class/drm/cardN whose PCI vendor is AMD, in card order:
// temperatures from hwmon (labels "edge" and "junction"; temp1 when
// unlabelled), gpu_busy_percent, pwm1 against pwm1_max, power1_average (else
// power1_input), freq1_input and freq2_input. `adapter_index` is N.
// Answers "no amdgpu device" when there is none, and the reason when no
// adapter has a plausible temperature.
AmdReadResult read_amdgpu_sysfs(const std::filesystem::path& root);

}  // namespace vyk::platform
