/*
 * Tests disk discovery from a root's mountinfo and sysfs tree. The mountinfo lines are parsed into
 * mount points, sources and device numbers. Device-backed mounts are kept once per device, with
 * package images and pseudo file systems left out. Each disk gets a kind from the rotational flag,
 * found through partitions and mapped devices, plus its removable flag. Free space comes through
 * an injected query, so tests can supply sizes and record which paths are asked.
 */
#include <gtest/gtest.h>

#include <map>

#include "platform/linux/disks.hpp"
#include "support/host_fixtures.hpp"
#include "support/temp_dir.hpp"

namespace vyk::platform {
namespace {

TEST(Mountinfo, FieldsAfterTheSeparatorAndOctalEscapes) {
  // The file system and source come after the ` - ` separator, whatever optional fields precede
  // it. `\040` decodes to a space. The `nonsense` line and the non-numeric major number are both
  // dropped.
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
  // Records each queried path, so the test can show that skipped mounts were never asked for their
  // size.
  auto space = [&](const std::string& path) -> std::optional<SpaceInfo> {
    asked.push_back(path);
    auto it = sizes.find(path);
    if (it == sizes.end()) return std::nullopt;
    return it->second;
  };
  // The order is `/` first, then the other disks in the order checked below.
  const auto disks = read_mounted_disks(host_testing::fixture_root(), space);
  ASSERT_EQ(disks.size(), 4u);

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

  EXPECT_EQ(disks[3].mount, "/home");
  EXPECT_EQ(disks[3].file_system, "btrfs");
  EXPECT_EQ(disks[3].kind, DiskKind::ssd) << "a btrfs subvolume is found through its device node";

  // Filtered mounts are rejected before any size query, not after one.
  for (const auto& path : asked) {
    EXPECT_NE(path, "/proc");
    EXPECT_NE(path, "/run");
    EXPECT_NE(path, "/srv/bind") << "a second mount of the same device is not listed";
    EXPECT_NE(path, "/snap/core/1") << "a read-only package image is not a disk";
  }
  EXPECT_TRUE(is_system_mount("/"));
  EXPECT_FALSE(is_system_mount("/boot"));
}

// A desktop with snaps and a flatpak, its root on LUKS inside LVM on an NVMe
// partition, and a second LVM volume spread over an SSD and a spinning disk.
TEST(MountedDisks, PackageImagesAreNotDisksAndMappedDisksTakeTheirMediumsKind) {
  vyk::testing::TempDir root;
  root.write("proc/self/mountinfo",
             "26 1 253:1 / / rw,relatime shared:1 - ext4 /dev/mapper/luks-root rw,errors=remount-ro\n"
             "27 26 259:2 / /boot rw,relatime shared:2 - ext4 /dev/nvme0n1p2 rw\n"
             "700 26 7:1 / /snap/core22/1380 ro,nodev,relatime shared:380 - squashfs /dev/loop1 ro,errors=continue\n"
             "701 26 7:2 / /snap/firefox/4336 ro,nodev,relatime shared:382 - squashfs /dev/loop2 ro,errors=continue\n"
             "702 26 7:3 / /run/host/usr ro,relatime - erofs /dev/loop3 ro,user_xattr\n"
             "703 26 253:2 / /data rw,relatime - xfs /dev/mapper/vg-data rw\n");
  // These helpers build a fake sysfs. The `slaves` links chain mapped devices down to their
  // physical partitions, and `sys/dev/block` maps major:minor to device folders.
  const auto dir = [&](const std::string& path) {
    std::filesystem::create_directories(root.path() / path);
    return root.path() / path;
  };
  const auto link = [&](const std::string& from, const std::string& to) {
    std::filesystem::create_directories((root.path() / from).parent_path());
    std::filesystem::create_symlink(to, root.path() / from);
  };
  root.write("sys/devices/pci/nvme/nvme0n1/queue/rotational", "0\n");
  root.write("sys/devices/pci/nvme/nvme0n1/removable", "0\n");
  root.write("sys/devices/pci/nvme/nvme0n1/nvme0n1p2/partition", "2\n");
  root.write("sys/devices/pci/nvme/nvme0n1/nvme0n1p3/partition", "3\n");
  root.write("sys/devices/pci/sata/sda/queue/rotational", "0\n");
  root.write("sys/devices/pci/sata/sdb/queue/rotational", "1\n");
  dir("sys/devices/virtual/block/dm-0/dm");  // the LVM volume holding the LUKS container
  dir("sys/devices/virtual/block/dm-1/dm");  // the opened LUKS container: "/"
  dir("sys/devices/virtual/block/dm-2/dm");  // an LVM volume over two disks
  root.write("sys/devices/virtual/block/loop1/queue/rotational", "1\n");
  link("sys/devices/virtual/block/dm-0/slaves/nvme0n1p3", "../../../../pci/nvme/nvme0n1/nvme0n1p3");
  link("sys/devices/virtual/block/dm-1/slaves/dm-0", "../../dm-0");
  link("sys/devices/virtual/block/dm-2/slaves/sda", "../../../../pci/sata/sda");
  link("sys/devices/virtual/block/dm-2/slaves/sdb", "../../../../pci/sata/sdb");
  link("sys/dev/block/253:1", "../../devices/virtual/block/dm-1");
  link("sys/dev/block/253:2", "../../devices/virtual/block/dm-2");
  link("sys/dev/block/259:2", "../../devices/pci/nvme/nvme0n1/nvme0n1p2");
  link("sys/dev/block/7:1", "../../devices/virtual/block/loop1");

  // Every query answers 1 GiB, so the outcome depends only on the mount and sysfs layout. The
  // squashfs and erofs loop mounts are left out even though loop1 has a sysfs entry.
  const auto disks = read_mounted_disks(root.path(), [](const std::string&) { return SpaceInfo{1ull << 30, 1}; });
  ASSERT_EQ(disks.size(), 3u);
  EXPECT_EQ(disks[0].mount, "/");
  // `/` resolves from 253:1 through dm-1 and dm-0 to partition nvme0n1p3. Its disk's rotational
  // flag, 0, makes it an SSD.
  EXPECT_EQ(disks[0].kind, DiskKind::ssd) << "LUKS in LVM on an NVMe partition";
  EXPECT_EQ(disks[1].mount, "/boot");
  EXPECT_EQ(disks[1].kind, DiskKind::ssd);
  EXPECT_EQ(disks[2].mount, "/data");
  // dm-2 sits on sda (rotational 0) and sdb (rotational 1). Because the two disagree, no single
  // kind is given.
  EXPECT_EQ(disks[2].kind, DiskKind::unknown) << "physical disks of different kinds";
}

TEST(MountedDisks, OverlayRootIsStillTheSystemDisk) {
  vyk::testing::TempDir root;
  root.write("proc/self/mountinfo",
             "600 500 0:51 / / rw - overlay overlay rw,lowerdir=/a\n"
             "601 600 8:1 /data/hosts /etc/hosts rw - ext4 /dev/sda1 rw\n");
  // The overlay root has device 0:51 and no sysfs entry, yet it is still listed first, named by
  // its source and of unknown kind.
  const auto disks = read_mounted_disks(root.path(), [](const std::string&) { return SpaceInfo{1ull << 30, 1}; });
  ASSERT_FALSE(disks.empty());
  EXPECT_EQ(disks[0].mount, "/");
  EXPECT_EQ(disks[0].name, "overlay");
  EXPECT_EQ(disks[0].kind, DiskKind::unknown);
}

TEST(MountedDisks, RealSystemHasItsRootWithASize) {
  // Uses the real system, so only lasting facts are checked: a root exists, it comes first and it
  // has a size. An empty root yields no disks.
  const auto disks = read_mounted_disks();
  ASSERT_FALSE(disks.empty());
  EXPECT_EQ(disks[0].mount, "/");
  EXPECT_GT(disks[0].total_bytes, 0u);
  vyk::testing::TempDir empty;
  EXPECT_TRUE(read_mounted_disks(empty.path(), query_space).empty());
}

}  // namespace
}  // namespace vyk::platform
