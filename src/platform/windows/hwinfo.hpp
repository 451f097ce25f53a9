// CPU temperature from the sensor block that the HWiNFO tool publishes in
// shared memory while it runs. The reader keeps nothing between calls.
// Thread-safe.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace vyk::platform::windows {

inline constexpr std::array<std::string_view, 2> kHwinfoMappingNames = {"Global\\HWiNFO_SENS_SM2", "HWiNFO_SENS_SM2"};

// Rank of a lower-cased temperature label; nothing when the label is not a
// CPU temperature. Pure.
std::optional<int> hwinfo_label_score(std::string_view lower_label);

// The best-ranked CPU temperature of one sensor block. A block whose header
// fails its checks, or whose reading section does not lie within the block,
// gives nothing. Pure.
std::optional<double> parse_hwinfo_block(std::span<const std::uint8_t> block);

// Opens a shared-memory block by name; nothing when there is none.
using SharedMemoryOpener = std::function<std::optional<std::vector<std::uint8_t>>(std::string_view name)>;

// Tries the mapping names in order; the first that gives a value decides.
std::optional<double> read_hwinfo_cpu_temp(const SharedMemoryOpener& open);

}  // namespace vyk::platform::windows
