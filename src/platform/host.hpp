// Host facts of the running system: host name, memory and uptime.
// Thread-safe: each call only reads system state.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vyk::platform {

// The computer's host name as the system stores it (raw bytes), or nothing
// when it cannot be read.
std::optional<std::string> read_host_name();

struct MemoryStatus {
  std::uint64_t total_bytes = 0;
  std::uint64_t available_bytes = 0;
};

// Physical memory now; zeros when unreadable.
MemoryStatus read_memory_status();

// Seconds since boot, time asleep included, fraction dropped.
std::uint64_t read_system_uptime_seconds();

}  // namespace vyk::platform
