// The host readers of Linux: small /proc and /sys files and /proc/meminfo.
// Thread-safe: each call only reads files.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/host.hpp"

namespace vyk::platform {

// The whole content of a small file (including /proc and /sys files, whose
// size the system does not report), or nothing when it cannot be read.
std::optional<std::string> read_small_file(const std::filesystem::path& path);

// MemTotal and MemAvailable of a /proc/meminfo text, in bytes. Pure.
MemoryStatus parse_memory_status(std::string_view meminfo);

// The memory status under `root` ("/" in the program, a fixture tree in
// tests); zeros when unreadable.
MemoryStatus read_memory_status(const std::filesystem::path& root);

}  // namespace vyk::platform
