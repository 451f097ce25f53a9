/*
 * Checks the Linux GPU source that walks the PCI display devices under a sysfs root. It names each
 * device through a supplied lookup, sizes it through an optional memory callback or sysfs, and
 * picks the adapter with the most memory. Fixture trees under kFixtures stand in for /sys, and
 * fixture_names replaces the PCI id database, so every expected name is fixed. Several tests pass
 * the chosen SysfsGpuQueries to system::GpuDetector with a ManualClock to check the record it
 * builds from that adapter.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/clock.hpp"
#include "platform/gpu_pci_names.hpp"
#include "platform/linux/sysfs_gpu_queries.hpp"
#include "support/gpu_expectations.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"
#include "system/gpu.hpp"

namespace vyk::platform {
namespace {

using namespace std::chrono_literals;

using records::GpuInfo;

using records::GpuVendor;

using vyk::testing::LogCapture;

using vyk::testing::TempDir;

using vyk::testing::expect_info;

// --- Linux: PCI display devices in sysfs ---

const std::filesystem::path kFixtures = std::filesystem::path(VYK_TEST_FIXTURES) / "gpu";

// Answers only the three vendor/device pairs listed and nullopt for any other pair, which is what
// makes the AMD fixture's second device fall back to a name built from its ids.
std::optional<std::string> fixture_names(std::uint16_t vendor, std::uint16_t device) {
  static const std::map<std::pair<std::uint16_t, std::uint16_t>, std::string> names = {
      {{0x10de, 0x2684}, "NVIDIA Corporation AD102 [GeForce RTX 4090]"},
      {{0x8086, 0x3e92}, "Intel Corporation CoffeeLake-S GT2 [UHD Graphics 630]"},
      {{0x1002, 0x744c}, "Advanced Micro Devices, Inc. [AMD/ATI] Navi 31 [Radeon RX 7900 XT/7900 XTX]"},
  };
  auto found = names.find({vendor, device});
  if (found == names.end()) return std::nullopt;
  return found->second;
}

TEST(SysfsGpuQueries, NvidiaCardWithMemoryFromTheLibraryWinsOverTheIntegratedOne) {
  std::vector<std::string> asked;
  SysfsGpuQueries queries(kFixtures / "sysfs_nvidia", fixture_names,
                          [&](const std::string& address) -> std::optional<std::uint64_t> {
                            asked.push_back(address);
                            return 25757220864ull;
                          });
  // Only the NVIDIA function is sized by the callback, so it outranks the integrated Intel device,
  // which stays at 0 bytes; the driver version does not come from the callback.
  EXPECT_EQ(queries.find_adapter(),
            (GpuAdapter{"NVIDIA Corporation AD102 [GeForce RTX 4090]", 25757220864, "535.183.01", 0x10de, 0x2684}));
  EXPECT_EQ(asked, std::vector<std::string>{"0000:01:00.0"});  // the audio function and the bridge are not asked
  // A size lookup by name gives nothing for this argument; sizes here come from the walk.
  EXPECT_EQ(queries.adapter_memory_bytes("anything"), std::nullopt);

  platform::ManualClock clock;
  system::GpuDetector detector(queries, clock);
  // 24564 is 25757220864 / 1048576, so the record holds the size in MiB.
  expect_info(detector.detect(), GpuVendor::nvidia, "NVIDIA Corporation AD102 [GeForce RTX 4090]", 24564, "535.183.01");
}

TEST(SysfsGpuQueries, WithoutTheLibraryTheFirstDisplayDeviceIsTakenWithNoSize) {
  // Passing nullptr as the callback leaves the NVIDIA card with no size from the library.
  SysfsGpuQueries queries(kFixtures / "sysfs_nvidia", fixture_names, nullptr);
  // Both have 0 bytes: the first in address order (the integrated one) stays.
  EXPECT_EQ(queries.find_adapter(),
            (GpuAdapter{"Intel Corporation CoffeeLake-S GT2 [UHD Graphics 630]", 0, std::nullopt, 0x8086, 0x3e92}));
}

TEST(SysfsGpuQueries, AmdMemoryFromSysfsAndUnknownNamesFromIds) {
  SysfsGpuQueries queries(kFixtures / "sysfs_amd", fixture_names, nullptr);
  auto adapters = queries.list_adapters();
  ASSERT_TRUE(adapters.has_value());
  ASSERT_EQ(adapters->size(), 2u);
  // Index 1 is the second device in address order; its pair is absent from fixture_names, so the
  // name is built from the ids as four lowercase hex digits each.
  EXPECT_EQ((*adapters)[1].name, "PCI device 1002:164e");
  // 536870912 bytes (512 MiB) is read from the fixture's sysfs files, since no callback is given.
  EXPECT_EQ((*adapters)[1].memory_bytes, 536870912u);
  EXPECT_EQ(queries.find_adapter(),
            (GpuAdapter{"Advanced Micro Devices, Inc. [AMD/ATI] Navi 31 [Radeon RX 7900 XT/7900 XTX]", 25753026560,
                        std::nullopt, 0x1002, 0x744c}));
  platform::ManualClock clock;
  system::GpuDetector detector(queries, clock);
  // 24560 is 25753026560 / 1048576; no driver version is known for this card.
  expect_info(detector.detect(), GpuVendor::amd,
              "Advanced Micro Devices, Inc. [AMD/ATI] Navi 31 [Radeon RX 7900 XT/7900 XTX]", 24560, std::nullopt);
}

TEST(SysfsGpuQueries, NoDisplayDeviceIsTheEmptyAdapterAndMissingSysfsAFailedQuery) {
  SysfsGpuQueries none(kFixtures / "sysfs_none", fixture_names, nullptr);
  // A readable root with no display device gives an empty adapter, while an unreadable root gives
  // nullopt; the detector treats only the second as a failed query.
  EXPECT_EQ(none.find_adapter(), GpuAdapter{});
  SysfsGpuQueries missing(kFixtures / "no-such-root", fixture_names, nullptr);
  EXPECT_EQ(missing.find_adapter(), std::nullopt);

  platform::ManualClock clock;
  LogCapture logs;
  system::GpuDetector detector(none, clock);
  vyk::testing::expect_failure_record(detector.detect());
  EXPECT_TRUE(logs.messages("WARN").empty()) << "an empty answer is no failed query";
}

TEST(SysfsGpuQueries, VirtualAdaptersAreLeftOutAndNamesKeptAsTheyAre) {
  std::vector<PciDisplayAdapter> adapters = {
      {"0000:00:0f.0", 0x15ad, 0x0405, "VMware SVGA II Adapter", 1ull << 30, ""},
      {"0000:00:02.0", 0x1234, 0x1111, "Microsoft Hyper-V virtual video", 1ull << 31, ""},
      {"0000:01:00.0", 0x10de, 0x1b80, "Odd|Name", 8ull << 30, "1|2"},
  };
  // Virtual adapters are dropped before choosing, and the '|' in the name and driver version
  // passes through untouched.
  EXPECT_EQ(chosen_adapter(adapters), (GpuAdapter{"Odd|Name", 8ull << 30, "1|2", 0x10de, 0x1b80}));
  adapters.pop_back();
  // With only virtual adapters left the choice is the empty adapter, not nullopt.
  EXPECT_EQ(chosen_adapter(adapters), GpuAdapter{});
  EXPECT_TRUE(is_excluded_adapter_name("Citrix Indirect Display"));
  // Matching ignores letter case.
  EXPECT_TRUE(is_excluded_adapter_name("parsec virtual display"));
  EXPECT_FALSE(is_excluded_adapter_name("Red Hat, Inc. Virtio 1.0 GPU"));
}

TEST(PciDeviceNames, KnownDevicesHaveTheirDatabaseNames) {
  // The real lookup reads this database file, so without it the expected names cannot hold.
  if (!std::filesystem::exists("/usr/share/misc/pci.ids")) GTEST_SKIP() << "no PCI id database";
  EXPECT_EQ(platform::pci_device_name(0x1af4, 0x1050), "Red Hat, Inc. Virtio 1.0 GPU");
  EXPECT_EQ(platform::pci_device_name(0xfffe, 0xfffe), std::nullopt);
}

}  // namespace
}  // namespace vyk::platform
