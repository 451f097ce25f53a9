// The network readers of Linux: /proc/net/dev with the devices under
// /sys/class/net, and the output of the iputils ping tool. Thread-safe.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/network.hpp"

namespace vyk::platform {

// The interfaces of a /proc/net/dev text. Pure.
std::vector<InterfaceCounters> parse_interface_counters(std::string_view proc_net_dev);

// The counted interfaces under `root` ("/" in the program, a fixture tree in
// tests).
std::vector<InterfaceCounters> read_interface_counters(const std::filesystem::path& root);

// iputils ping output: the first token "time=12.3" (followed by "ms" on its
// own or joined), truncated to whole milliseconds. Pure.
std::optional<std::uint32_t> parse_iputils_ping_output(std::string_view output);

}  // namespace vyk::platform
