// Mounted disks of the running system. Thread-safe.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vyk::platform {

enum class DiskKind { hdd, ssd, unknown };

struct MountedDisk {
  std::string mount;  // mount point, as the system stores it
  std::string name;   // device, may be empty
  DiskKind kind = DiskKind::unknown;
  std::string file_system;
  std::uint64_t total_bytes = 0;
  std::uint64_t available_bytes = 0;
  bool removable = false;
};

struct SpaceInfo {
  std::uint64_t total_bytes = 0;
  std::uint64_t available_bytes = 0;  // for unprivileged users
};

// Sizes of the file system mounted at `path`, or nothing when it cannot be
// queried.
using SpaceQuery = std::function<std::optional<SpaceInfo>(const std::string& path)>;
std::optional<SpaceInfo> query_space(const std::string& path);

// The disk-backed mounts, one per device, in the system's order; read-only
// package images are left out.
std::vector<MountedDisk> read_mounted_disks();

// Whether a mount point is the system disk ("/" here).
bool is_system_mount(std::string_view mount);

// Sizes of the system disk, or nothing when it cannot be queried. "/" is
// always mounted, so this asks for it directly instead of listing disks.
std::optional<SpaceInfo> read_system_disk_space(const SpaceQuery& space = query_space);

}  // namespace vyk::platform
