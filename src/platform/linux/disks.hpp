// The disk readers of Linux: /proc/self/mountinfo with the block devices
// under /sys. Thread-safe: each call only reads files and asks for sizes.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/disks.hpp"

namespace vyk::platform {

// One line of /proc/self/mountinfo.
struct MountEntry {
  unsigned major = 0;
  unsigned minor = 0;
  std::string mount_point;  // octal escapes (\040) undone
  std::string file_system;
  std::string source;
};

// Parses a mountinfo text; malformed lines are skipped. Pure.
std::vector<MountEntry> parse_mountinfo(std::string_view text);

// The disk-backed mounts under `root` ("/" in the program, a fixture tree in
// tests), one per device, in the system's order. Sizes come from `space`
// (asked with the mount point as the system sees it).
std::vector<MountedDisk> read_mounted_disks(const std::filesystem::path& root, const SpaceQuery& space);

}  // namespace vyk::platform
