// The rig's disks as the page shows them, and the system disk's size.
// Read fresh at every call; thread-safe.
#pragma once

#include <functional>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/disks.hpp"
#include "records/page_records.hpp"

namespace vyk::system {

using SystemMountTest = std::function<bool(std::string_view mount)>;

// The record of one disk; nothing for a disk of total size 0. Pure.
std::optional<records::DiskInfo> disk_info_from(const platform::MountedDisk& disk);

// (free GiB, total GiB) of the first system disk in the given order, (0, 0)
// without one. Pure.
std::pair<double, double> system_disk_gb_of(const std::vector<platform::MountedDisk>& disks,
                                            const SystemMountTest& is_system);

// The records in the given order, zero-sized disks dropped, then a stable
// sort: system disks first, otherwise byte order of the mount. Pure.
std::vector<records::DiskInfo> list_disks_of(const std::vector<platform::MountedDisk>& disks,
                                             const SystemMountTest& is_system);

// The same over this system's mounted disks ("/" is the system disk).
std::pair<double, double> system_disk_gb();
std::vector<records::DiskInfo> list_disks();

}  // namespace vyk::system
