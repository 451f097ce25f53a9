#include <gtest/gtest.h>

#include <map>

#include "platform/disks.hpp"
#include "support/host_fixtures.hpp"
#include "support/temp_dir.hpp"

namespace vyk::platform {
namespace {

TEST(Mountinfo, FieldsAfterTheSeparatorAndOctalEscapes) {
  const auto entries = parse_mountinfo(
      "40 27 8:17 / /media/usb\\040stick rw,nosuid shared:9 master:2 - vfat /dev/sdb1 rw\n"
      "27 1 254:0 / / rw - ext4 /dev/vda rw\n"
      "nonsense\n"
      "28 27 x:1 / /bad rw - ext4 /dev/sda1 rw\n");
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].mount_point, "/media/usb stick");
  EXPECT_EQ(entries[0].file_system, "vfat");
  EXPECT_EQ(entries[0].source, "/dev/sdb1");
  EXPECT_EQ(entries[0].major, 8u);
  EXPECT_EQ(entries[0].minor, 17u);
  EXPECT_EQ(entries[1].mount_point, "/");
}

TEST(MountedDisks, DeviceBackedMountsOncePerDeviceWithKindAndRemovable) {
  const std::map<std::string, SpaceInfo> sizes = {
      {"/", {100ull << 30, 40ull << 30}},
      {"/boot", {1ull << 30, 1ull << 29}},
      {"/media/usb stick", {8ull << 30, 0}},
      {"/snap/core/1", {64ull << 20, 0}},
      {"/home", {500ull << 30, 100ull << 30}},
      {"/srv/bind", {100ull << 30, 40ull << 30}},
      {"/proc", {0, 0}},
      {"/run", {4096, 4096}},
  };
  std::vector<std::string> asked;
  auto space = [&](const std::string& path) -> std::optional<SpaceInfo> {
    asked.push_back(path);
    auto it = sizes.find(path);
    if (it == sizes.end()) return std::nullopt;
    return it->second;
  };
  const auto disks = read_mounted_disks(host_testing::fixture_root(), space);
  ASSERT_EQ(disks.size(), 5u);

  EXPECT_EQ(disks[0].mount, "/");
  EXPECT_EQ(disks[0].name, "/dev/vda");
  EXPECT_EQ(disks[0].kind, DiskKind::hdd);
  EXPECT_EQ(disks[0].file_system, "ext4");
  EXPECT_EQ(disks[0].total_bytes, 100ull << 30);
  EXPECT_EQ(disks[0].available_bytes, 40ull << 30);
  EXPECT_FALSE(disks[0].removable);

  EXPECT_EQ(disks[1].mount, "/media/usb stick");
  EXPECT_EQ(disks[1].kind, DiskKind::hdd);
  EXPECT_TRUE(disks[1].removable) << "a partition takes its disk's removable flag";

  EXPECT_EQ(disks[2].mount, "/boot");
  EXPECT_EQ(disks[2].kind, DiskKind::ssd);
  EXPECT_FALSE(disks[2].removable);

  EXPECT_EQ(disks[3].mount, "/snap/core/1");
  EXPECT_EQ(disks[3].kind, DiskKind::unknown) << "a loop device has no medium of its own";

  EXPECT_EQ(disks[4].mount, "/home");
  EXPECT_EQ(disks[4].file_system, "btrfs");
  EXPECT_EQ(disks[4].kind, DiskKind::ssd) << "a btrfs subvolume is found through its device node";

  for (const auto& path : asked) {
    EXPECT_NE(path, "/proc");
    EXPECT_NE(path, "/run");
    EXPECT_NE(path, "/srv/bind") << "a second mount of the same device is not listed";
  }
  EXPECT_TRUE(is_system_mount("/"));
  EXPECT_FALSE(is_system_mount("/boot"));
}

TEST(MountedDisks, OverlayRootIsStillTheSystemDisk) {
  vyk::testing::TempDir root;
  root.write("proc/self/mountinfo",
             "600 500 0:51 / / rw - overlay overlay rw,lowerdir=/a\n"
             "601 600 8:1 /data/hosts /etc/hosts rw - ext4 /dev/sda1 rw\n");
  const auto disks = read_mounted_disks(root.path(), [](const std::string&) { return SpaceInfo{1ull << 30, 1}; });
  ASSERT_FALSE(disks.empty());
  EXPECT_EQ(disks[0].mount, "/");
  EXPECT_EQ(disks[0].name, "overlay");
  EXPECT_EQ(disks[0].kind, DiskKind::unknown);
}

TEST(MountedDisks, RealSystemHasItsRootWithASize) {
  const auto disks = read_mounted_disks();
  ASSERT_FALSE(disks.empty());
  EXPECT_EQ(disks[0].mount, "/");
  EXPECT_GT(disks[0].total_bytes, 0u);
  vyk::testing::TempDir empty;
  EXPECT_TRUE(read_mounted_disks(empty.path()).empty());
}

}  // namespace
}  // namespace vyk::platform
