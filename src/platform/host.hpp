// Host facts of the running system: host name, memory and uptime.
// Thread-safe: each call only reads system state.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vyk::platform {

// The computer's host name as the system stores it (raw bytes), or nothing
// when it cannot be read.
std::optional<std::string> read_host_name();

struct MemoryStatus {
  std::uint64_t total_bytes = 0;
  std::uint64_t available_bytes = 0;
};

// MemTotal and MemAvailable of a /proc/meminfo text, in bytes. Pure.
MemoryStatus parse_memory_status(std::string_view meminfo);

// Physical memory now; zeros when unreadable.
MemoryStatus read_memory_status(const std::filesystem::path& root = "/");

// Seconds since boot, time asleep included, fraction dropped.
std::uint64_t read_system_uptime_seconds();

// The whole content of a small file (including /proc and /sys files, whose
// size the system does not report), or nothing when it cannot be read.
std::optional<std::string> read_small_file(const std::filesystem::path& path);

}  // namespace vyk::platform
