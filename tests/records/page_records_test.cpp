/*
 * Fixes the compact writing of the records sent to the page. Keys are camelCase, every optional
 * field is written as null instead of being left out, whole-number floats gain a .0, and floats
 * that are not finite become null. The last test also reads the chat events back, which checks
 * that the writer and reader agree on the type-tagged form.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "records/page_records.hpp"

namespace vyk::records {
namespace {

// Used to show that readings JSON cannot express are written as null.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

SystemSnapshot sample_snapshot() {
  SystemSnapshot s;
  s.hostname = "rig \"one\"";
  s.uptime_seconds = 86400;
  s.vyk_zelt_uptime_seconds = 12;
  s.cpu_model = "(unknown)";
  s.ram_total_gb = 31.25;
  // The model text keeps its non-ASCII dash unescaped, and the absent driver version becomes null.
  s.gpu = {GpuVendor::amd, "Radeon — RX", 0, std::nullopt};
  // All five figures are NaN, so the whole gpuTemp object is nulls. In gpuUsage the two infinities
  // become null, while 0 and 100 stay numbers.
  s.gpu_temp = {kNaN, kNaN, kNaN, kNaN, kNaN};
  s.gpu_usage = {kInf, -kInf, 0, 100, 0};
  s.cpu_temp = {55, 54.5, 54.5, 70, 40};
  s.cpu_usage = {12.5, 10, 10, 99.9, 0.1};
  s.ram_used_pct = 45.0;
  // These fix the float format at large sizes: 1e16 is written as 1e+16, while 1e15 is written out
  // in full as 1000000000000000.0.
  s.disk_free_gb = 1e16;
  s.disk_total_gb = 1e15;
  s.is_throttled = true;
  s.cpu_freq_mhz = 0;
  s.gpu_clock_mhz = 2100;
  s.mem_clock_mhz = 1000;
  s.vram_used_mb = 512;
  // The largest 32-bit unsigned value is written unchanged.
  s.vram_total_mb = 4294967295u;
  // The same at small sizes: 0.00001 is written out in full, while 0.000001 becomes 1e-6.
  s.net_up_kbps = 0.00001;
  s.net_down_kbps = 0.000001;
  s.net_ping_ms = std::nullopt;
  // A root disk with no name, written with name null, and a removable disk whose zero free space
  // is written as 0.0.
  s.disks = {{"/", std::nullopt, "ssd", "ext4", 100, 50.5, false},
             {"/media/usb", "STICK", "unknown", "vfat", 7.5, 0, true}};
  return s;
}

TEST(PageRecords, SystemSnapshotGolden) {
  // gpuUsage uses the key currentPct where gpuTemp uses current, so the two objects share their
  // layout but not their key names.
  EXPECT_EQ(json::to_compact(sample_snapshot()),
            R"j({"hostname":"rig \"one\"","uptimeSeconds":86400,"vykZeltUptimeSeconds":12,"cpuModel":"(unknown)",)j"
            R"j("ramTotalGb":31.25,"gpu":{"vendor":"amd","model":"Radeon — RX","vramMb":0,"driverVersion":null},)j"
            R"j("gpuTemp":{"current":null,"averageSession":null,"averageAllTime":null,"high":null,"low":null},)j"
            R"j("gpuUsage":{"currentPct":null,"averageSession":null,"averageAllTime":0.0,"high":100.0,"low":0.0},)j"
            R"j("cpuTemp":{"current":55.0,"averageSession":54.5,"averageAllTime":54.5,"high":70.0,"low":40.0},)j"
            R"j("cpuUsage":{"currentPct":12.5,"averageSession":10.0,"averageAllTime":10.0,"high":99.9,"low":0.1},)j"
            R"j("ramUsedPct":45.0,"diskFreeGb":1e+16,"diskTotalGb":1000000000000000.0,"isThrottled":true,)j"
            R"j("cpuFreqMhz":0,"gpuClockMhz":2100,"memClockMhz":1000,"vramUsedMb":512,"vramTotalMb":4294967295,)j"
            R"j("netUpKbps":0.00001,"netDownKbps":1e-6,"netPingMs":null,)j"
            R"j("disks":[{"mount":"/","name":null,"kind":"ssd","fileSystem":"ext4","totalGb":100.0,"freeGb":50.5,)j"
            R"j("removable":false},{"mount":"/media/usb","name":"STICK","kind":"unknown","fileSystem":"vfat",)j"
            R"j("totalGb":7.5,"freeGb":0.0,"removable":true}]})j");
}

TEST(PageRecords, SmallRecordsWriteEveryKeyWithNulls) {
  // Each row holds text that is already written, so writing happens while the table is built and
  // the loop only compares.
  struct Case {
    std::string written;
    const char* expected;
  };
  // Integer fields stay integers, while float fields gain .0 (12 becomes 12.0). A nested
  // UserProfile is written inline, and a vector of rows becomes a JSON array.
  const Case cases[] = {
      {json::to_compact(GpuInfo{GpuVendor::nvidia, "RTX", 8192, "551.86"}),
       R"j({"vendor":"nvidia","model":"RTX","vramMb":8192,"driverVersion":"551.86"})j"},
      {json::to_compact(ThermalStatus{false, std::nullopt, 83.0, false}),
       R"j({"available":false,"hottestC":null,"throttleC":83.0,"throttling":false})j"},
      {json::to_compact(CareServiceState{5, 5000, 4995, 0, false, 0, 0, {"Dust", "Paste"}, 19.9, "b", "s"}),
       R"j({"hoursSinceLastService":5,"thresholdHours":5000,"hoursUntilService":4995,"percent":0,)j"
       R"j("serviceDue":false,"lastServiceAt":0,"servicesCompleted":0,"serviceInclusions":["Dust","Paste"],)j"
       R"j("subscriptionPriceEur":19.9,"bookingUrl":"b","subscribeUrl":"s"})j"},
      {json::to_compact(AuthStatus{false, std::nullopt, std::nullopt}),
       R"j({"isLoggedIn":false,"user":null,"sessionExpiresAt":null})j"},
      {json::to_compact(AuthStatus{true, UserProfile{"u1", "a@b", "A", std::nullopt, "JOIN", 3, 12}, std::nullopt}),
       R"j({"isLoggedIn":true,"user":{"id":"u1","email":"a@b","displayName":"A","affiliateTier":null,)j"
       R"j("referralCode":"JOIN","totalReferrals":3,"totalAffiliateEarningsEur":12.0},"sessionExpiresAt":null})j"},
      {json::to_compact(ReferralOverview{"C", "gold", 2, 1.5, 0, std::nullopt}),
       R"j({"myCode":"C","myTier":"gold","totalReferrals":2,"totalEarningsEur":1.5,"pendingPayoutEur":0.0,)j"
       R"j("rank":null})j"},
      {json::to_compact(std::vector<LeaderboardRow>{{1, "A", "gold", 9, 80}}),
       R"j([{"rank":1,"displayName":"A","affiliateTier":"gold","totalReferrals":9,"totalEarningsEur":80.0}])j"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.written, c.expected);
}

TEST(PageRecords, VitalsChatEventPutsTypeFirst) {
  struct Case {
    VitalsChatEvent event;
    const char* expected;
  };
  // Each factory sets the type tag. delta carries text, done carries an optional count that may be
  // negative, and error carries a message with quota false.
  const Case cases[] = {
      {VitalsChatEvent::delta("Hi\n\"there\""), R"j({"type":"delta","text":"Hi\n\"there\""})j"},
      {VitalsChatEvent::done(std::nullopt), R"j({"type":"done","remaining":null})j"},
      {VitalsChatEvent::done(-3), R"j({"type":"done","remaining":-3})j"},
      {VitalsChatEvent::error("quota used"), R"j({"type":"error","message":"quota used","quota":false})j"},
  };
  for (const auto& c : cases) {
    std::string text = json::to_compact(c.event);
    EXPECT_EQ(text, c.expected);
    // The probe reads them back by the same declarations.
    auto back = json::from_json<VitalsChatEvent>(text);
    ASSERT_TRUE(back) << back.error().message();
    EXPECT_EQ(json::to_compact(*back), text);
  }
  // reason() is the message without its position. An unknown tag lists the three accepted ones. An
  // object with no tag fails on the tag even when a payload field is present. A known tag missing
  // its field reports that field.
  EXPECT_EQ(json::from_json<VitalsChatEvent>(R"j({"type":"nope"})j").error().reason(),
            "unknown variant `nope`, expected one of `delta`, `done`, `error`");
  EXPECT_EQ(json::from_json<VitalsChatEvent>(R"j({"text":"x"})j").error().reason(), "missing field `type`");
  EXPECT_EQ(json::from_json<VitalsChatEvent>(R"j({"type":"delta"})j").error().reason(), "missing field `text`");
}

}  // namespace
}  // namespace vyk::records
