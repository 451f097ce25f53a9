// Network facts of the running system: interface byte counters and the ping
// command. Thread-safe.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vyk::platform {

struct InterfaceCounters {
  std::string name;
  std::uint64_t received_bytes = 0;
  std::uint64_t transmitted_bytes = 0;
};

// The interfaces of a /proc/net/dev text. Pure.
std::vector<InterfaceCounters> parse_interface_counters(std::string_view proc_net_dev);

// Counters of the interfaces that have a device behind them (virtual and
// loopback interfaces are left out); empty when unreadable.
std::vector<InterfaceCounters> read_interface_counters(const std::filesystem::path& root = "/");

// How the platform's ping tool prints its reply time.
enum class PingOutputForm { windows, iputils };

struct PingCommand {
  std::vector<std::string> argv;  // one echo request, one second to answer
  PingOutputForm form = PingOutputForm::iputils;
};

PingCommand ping_command(std::string_view target);

}  // namespace vyk::platform
