// Ping time of the rig: a scheduled query on the sources' lane pings the
// fixed target every 10 seconds and keeps the latest reply time.
// Everything here is thread-safe.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "system/refreshed_value.hpp"

namespace vyk::system {

inline constexpr std::string_view kNetworkLogTarget = "vyk_zelt_lib::system::network";

// One echo request through the platform's ping tool, which runs for at most
// `limit` (then it is killed with everything it started). A tool that cannot
// be started, exits non-zero or runs past its limit gives nothing.
// `search_path` replaces PATH for finding the tool (tests).
std::optional<std::uint32_t> ping_once(std::string_view target, std::chrono::milliseconds limit,
                                       const std::optional<std::string>& search_path = std::nullopt);

// The query's refresh: ping every 10 s, storing every result, an absent
// one included.
RefreshPlan<std::uint32_t> ping_refresh(std::function<std::optional<std::uint32_t>()> ping);

}  // namespace vyk::system
