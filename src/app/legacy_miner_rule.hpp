// Which running processes are miners left behind by the earlier mining
// versions: a known miner executable, started from a folder of the product's
// own. Pure; thread-safe.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/running_processes.hpp"

namespace vyk::app {

// Executable names of the miners, lower-cased; a name must match one exactly.
inline constexpr std::array<std::string_view, 6> kLegacyMinerNames = {
    "xmrig.exe", "rigel.exe", "lolminer.exe", "excavator.exe", "teamredminer.exe", "srbminer-multi.exe"};

// One of these in the lower-cased folder of the executable marks it as ours.
inline constexpr std::array<std::string_view, 2> kLegacyPathWords = {"vyk zelt", "vyk-zelt"};

// Who is asking: this program's process and the user running it.
struct ProcessOwner {
  std::uint32_t pid = 0;
  std::uint32_t user = 0;
};

// The lower-cased name under which `process` is stopped, or nullopt when it
// is left alone: this program's own process, another user's process (or one
// whose user is unknown), an executable that could not be read or has no
// folder, a name that is not one of the miners' or a folder without one of
// the path words.
std::optional<std::string> legacy_miner_name(const platform::RunningProcess& process, const ProcessOwner& self);

}  // namespace vyk::app
