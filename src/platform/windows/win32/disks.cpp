// Disks on Windows: the fixed and removable drive letters, each with its
// volume's label and file system, its sizes, and whether the device behind
// it has a seek penalty (a spinning disk).
#include "platform/disks.hpp"

#include <windows.h>

#include <winioctl.h>

#include "platform/windows/win32/wide.hpp"

namespace vyk::platform {
namespace {

// Opens the volume device behind the drive letter and asks for its seek-penalty property. A
// penalty gives hdd and none gives ssd; a failed open, a failed query or a short reply gives
// unknown.
DiskKind drive_kind(const std::wstring& root) {
  // "\\.\C:" opened for no access still answers the property query.
  const std::wstring device = L"\\\\.\\" + root.substr(0, 2);
  win32::UniqueHandle volume(
      ::CreateFileW(device.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
  if (!volume) return DiskKind::unknown;
  STORAGE_PROPERTY_QUERY query{};
  query.PropertyId = StorageDeviceSeekPenaltyProperty;
  query.QueryType = PropertyStandardQuery;
  DEVICE_SEEK_PENALTY_DESCRIPTOR penalty{};
  DWORD returned = 0;
  // A reply shorter than the descriptor means IncursSeekPenalty was not filled in, so it is not
  // trusted.
  if (!::DeviceIoControl(volume.get(), IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof query, &penalty, sizeof penalty,
                         &returned, nullptr) ||
      returned < sizeof penalty) {
    return DiskKind::unknown;
  }
  return penalty.IncursSeekPenalty ? DiskKind::hdd : DiskKind::ssd;
}

}  // namespace

std::optional<SpaceInfo> query_space(const std::string& path) {
  ULARGE_INTEGER available{};
  ULARGE_INTEGER total{};
  // `available` is the space the calling account may use, which a quota can make smaller than the
  // free space.
  if (!::GetDiskFreeSpaceExW(win32::widen(path).c_str(), &available, &total, nullptr)) return std::nullopt;
  return SpaceInfo{total.QuadPart, available.QuadPart};
}

std::vector<MountedDisk> read_mounted_disks() {
  std::vector<MountedDisk> disks;
  wchar_t roots[512] = {};
  // Each root such as "C:\" takes four characters with its NUL, and the list ends with an extra
  // NUL. A zero return is a failure, and a return of the buffer's size or more is the size needed;
  // both give an empty list.
  const DWORD length = ::GetLogicalDriveStringsW(static_cast<DWORD>(std::size(roots) - 1), roots);
  if (length == 0 || length >= std::size(roots)) return disks;
  // Steps over each root's terminator; the empty string after the last root stops the loop.
  for (const wchar_t* root = roots; *root != L'\0'; root += std::wcslen(root) + 1) {
    const UINT type = ::GetDriveTypeW(root);
    // Network, optical and RAM drives are skipped; only fixed and removable drives are listed.
    if (type != DRIVE_FIXED && type != DRIVE_REMOVABLE) continue;
    MountedDisk disk;
    disk.mount = win32::narrow(root);
    disk.removable = type == DRIVE_REMOVABLE;
    wchar_t label[MAX_PATH + 1] = {};
    wchar_t file_system[MAX_PATH + 1] = {};
    // If the volume cannot be read, the name and file system stay empty and the drive is still
    // listed.
    if (::GetVolumeInformationW(root, label, MAX_PATH + 1, nullptr, nullptr, nullptr, file_system, MAX_PATH + 1)) {
      disk.name = win32::narrow(label);
      disk.file_system = win32::narrow(file_system);
    }
    if (auto space = query_space(disk.mount)) {
      disk.total_bytes = space->total_bytes;
      disk.available_bytes = space->available_bytes;
    }
    disk.kind = drive_kind(root);
    disks.push_back(std::move(disk));
  }
  return disks;
}

// Only drive letter C counts as the system mount, in either case, whatever drive Windows is on.
bool is_system_mount(std::string_view mount) {
  return mount.size() >= 2 && (mount[0] == 'C' || mount[0] == 'c') && mount[1] == ':';
}

std::optional<SpaceInfo> read_system_disk_space(const SpaceQuery& space) {
  return space("C:\\");
}

}  // namespace vyk::platform
