/*
 * Turns the platform's mounted disks into the page's disk records and finds the system disk's free
 * and total size. `disk_info_from` converts one disk, dropping zero-sized ones. `list_disks_of`
 * builds on it and sorts the records with a caller-given system-mount test. `system_disk_gb_of`
 * scans the list for the first system mount. `list_disks` feeds the platform's disk list and its
 * system-mount test into `list_disks_of`, while `system_disk_gb` asks the platform for the system
 * disk's space directly.
 */
#include "system/disks.hpp"

#include <algorithm>

#include "json/utf8.hpp"
#include "system/byte_units.hpp"

namespace vyk::system {
namespace {

std::string_view kind_word(platform::DiskKind kind) {
  switch (kind) {
    case platform::DiskKind::hdd: return "hdd";
    case platform::DiskKind::ssd: return "ssd";
    case platform::DiskKind::unknown: break;
  }
  return "unknown";
}

}  // namespace

std::optional<records::DiskInfo> disk_info_from(const platform::MountedDisk& disk) {
  // A zero total marks a disk with nothing to show, and `list_disks_of` relies on this to filter
  // the list; free space is not checked.
  if (disk.total_bytes == 0) return std::nullopt;
  records::DiskInfo info;
  info.mount = json::to_valid_utf8(disk.mount);
  if (!disk.name.empty()) info.name = json::to_valid_utf8(disk.name);
  info.kind = std::string(kind_word(disk.kind));
  info.file_system = json::to_valid_utf8(disk.file_system);
  info.total_gb = static_cast<double>(disk.total_bytes) / kGibibyte;
  info.free_gb = static_cast<double>(disk.available_bytes) / kGibibyte;
  info.removable = disk.removable;
  return info;
}

std::pair<double, double> system_disk_gb_of(const std::vector<platform::MountedDisk>& disks,
                                            const SystemMountTest& is_system) {
  for (const auto& disk : disks) {
    // The mount is made valid UTF-8 first, the same form `list_disks_of` tests, so both functions
    // agree on which disk is the system one.
    if (is_system(json::to_valid_utf8(disk.mount))) {
      return {static_cast<double>(disk.available_bytes) / kGibibyte, static_cast<double>(disk.total_bytes) / kGibibyte};
    }
  }
  return {0.0, 0.0};
}

std::vector<records::DiskInfo> list_disks_of(const std::vector<platform::MountedDisk>& disks,
                                             const SystemMountTest& is_system) {
  std::vector<records::DiskInfo> infos;
  for (const auto& disk : disks) {
    if (auto info = disk_info_from(disk)) infos.push_back(std::move(*info));
  }
  // With "/" as the system mount, "/home", "/", "/boot" come out as "/", "/boot", "/home"; the
  // stable sort keeps the input order of records whose mounts compare equal.
  std::stable_sort(infos.begin(), infos.end(), [&](const records::DiskInfo& a, const records::DiskInfo& b) {
    const bool a_system = is_system(a.mount);
    const bool b_system = is_system(b.mount);
    if (a_system != b_system) return a_system;
    return a.mount < b.mount;
  });
  return infos;
}

std::pair<double, double> system_disk_gb() {
  // This reads its own platform query rather than going through `system_disk_gb_of`; when there is
  // no reading the answer is (0, 0).
  const auto space = platform::read_system_disk_space();
  if (!space) return {0.0, 0.0};
  return {static_cast<double>(space->available_bytes) / kGibibyte, static_cast<double>(space->total_bytes) / kGibibyte};
}

std::vector<records::DiskInfo> list_disks() {
  return list_disks_of(platform::read_mounted_disks(), platform::is_system_mount);
}

}  // namespace vyk::system
