/*
 * Tests the disk list: the system disk first and the rest by mount, the system disk's free and
 * total GiB, and how a MountedDisk becomes a DiskInfo record and its JSON. The ordering functions
 * take the system-mount check as an argument, so Windows drive rules are checked on any host. The
 * last test reads this machine's own disks.
 */
#include <gtest/gtest.h>

#include "system/disks.hpp"

namespace vyk::system {
namespace {

using platform::DiskKind;
using platform::MountedDisk;

MountedDisk disk(std::string mount, std::uint64_t total, std::uint64_t free = 0, std::string name = "x") {
  // Every test disk is a non-removable NTFS SSD; only the mount, the sizes and the name vary.
  return {std::move(mount), std::move(name), DiskKind::ssd, "NTFS", total, free, false};
}

std::vector<std::string> mounts(const std::vector<records::DiskInfo>& infos) {
  std::vector<std::string> out;
  for (const auto& info : infos) out.push_back(info.mount);
  return out;
}

TEST(DiskList, WindowsSystemDiskFirstThenByteOrder) {
  const auto is_c_drive = [](std::string_view mount) { return mount.starts_with("C:") || mount.starts_with("c:"); };
  const std::vector<MountedDisk> disks = {disk("D:\\", 1ull << 30), disk("c:\\", 2ull << 30, 1ull << 30),
                                          disk("E:\\", 1ull << 30)};
  // c: passes the lowercase check and comes first; D: and E: follow in the byte order of their
  // mounts.
  EXPECT_EQ(mounts(list_disks_of(disks, is_c_drive)), (std::vector<std::string>{"c:\\", "D:\\", "E:\\"}));
  // The pair is free then total in GiB: 1 GiB free of 2.
  EXPECT_EQ(system_disk_gb_of(disks, is_c_drive), (std::pair{1.0, 2.0}));

  const std::vector<MountedDisk> two_c = {disk("C:\\Mount", 1ull << 30), disk("C:\\", 1ull << 30)};
  // Both mounts pass the check, and among them byte order puts "C:\\" before "C:\\Mount".
  EXPECT_EQ(mounts(list_disks_of(two_c, is_c_drive)), (std::vector<std::string>{"C:\\", "C:\\Mount"}));
  // Without a system disk, both sizes are zero.
  EXPECT_EQ(system_disk_gb_of({disk("D:\\", 1ull << 30)}, is_c_drive), (std::pair{0.0, 0.0}));
}

// This system's own disk first: "/" on Linux, drive C: on Windows.
#ifdef _WIN32
constexpr const char* kSystemMount = "C:\\";
constexpr const char* kOtherMounts[] = {"E:\\", "D:\\"};
#else
constexpr const char* kSystemMount = "/";
constexpr const char* kOtherMounts[] = {"/home", "/boot"};
#endif

TEST(DiskList, ThisSystemsDiskFirst) {
  const std::vector<MountedDisk> disks = {disk(kOtherMounts[0], 1ull << 30), disk(kOtherMounts[1], 1ull << 30),
                                          disk(kSystemMount, 4ull << 30, 3ull << 30)};
  // After the system disk, byte order puts kOtherMounts[1] before kOtherMounts[0].
  EXPECT_EQ(mounts(list_disks_of(disks, platform::is_system_mount)),
            (std::vector<std::string>{kSystemMount, kOtherMounts[1], kOtherMounts[0]}));
  EXPECT_EQ(system_disk_gb_of(disks, platform::is_system_mount), (std::pair{3.0, 4.0}));
}

TEST(DiskList, RecordFields) {
  // A disk of zero total size gives no record.
  EXPECT_EQ(disk_info_from(disk("/empty", 0)), std::nullopt);
  MountedDisk usb{"/media/usb", "", DiskKind::hdd, "vfat", 3ull << 29, 1ull << 29, true};
  const auto info = disk_info_from(usb);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->name, std::nullopt) << "an empty name is absent";
  EXPECT_EQ(info->kind, "hdd");
  EXPECT_EQ(info->file_system, "vfat");
  // 3 << 29 bytes is 1.5 GiB and 1 << 29 bytes is 0.5 GiB.
  EXPECT_EQ(info->total_gb, 1.5);
  EXPECT_EQ(info->free_gb, 0.5);
  EXPECT_TRUE(info->removable);
  usb.kind = DiskKind::unknown;
  usb.mount = "/media/b\xff";
  EXPECT_EQ(disk_info_from(usb)->kind, "unknown");
  // The invalid byte 0xFF becomes U+FFFD, encoded in UTF-8 as EF BF BD.
  EXPECT_EQ(disk_info_from(usb)->mount, "/media/b\xEF\xBF\xBD");
  EXPECT_EQ(json::to_compact(*disk_info_from(disk("/", 1ull << 30, 0, "/dev/vda"))),
            R"({"mount":"/","name":"/dev/vda","kind":"ssd","fileSystem":"NTFS","totalGb":1.0,"freeGb":0.0,)"
            R"("removable":false})");
}

TEST(DiskList, ThisSystemListsItsDiskFirstWithItsSize) {
  const auto infos = list_disks();
  ASSERT_FALSE(infos.empty());
  // On this machine the system mount, "/" or "C:\\", comes first, and system_disk_gb's total
  // agrees with its record.
  EXPECT_EQ(infos[0].mount, kSystemMount);
  EXPECT_GT(infos[0].total_gb, 0.0);
  EXPECT_EQ(system_disk_gb().second, infos[0].total_gb);
}

}  // namespace
}  // namespace vyk::system
