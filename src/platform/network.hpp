// Network facts of the running system: interface byte counters and the ping
// command. Thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vyk::platform {

struct InterfaceCounters {
  std::string name;
  std::uint64_t received_bytes = 0;
  std::uint64_t transmitted_bytes = 0;
};

// Counters of the interfaces that have a device behind them (virtual and
// loopback interfaces are left out); empty when unreadable.
std::vector<InterfaceCounters> read_interface_counters();

// The platform's ping tool: one echo request, one second to answer.
struct PingCommand {
  std::vector<std::string> argv;
  // The reply time in whole milliseconds from the tool's output; nothing
  // when the output holds none. Pure.
  std::optional<std::uint32_t> (*reply_ms)(std::string_view output) = nullptr;
};

PingCommand ping_command(std::string_view target);

}  // namespace vyk::platform
