/*
 * Tests reading a CPU temperature from the HWiNFO shared-memory block: scoring sensor labels,
 * parsing a raw block built by make_hwinfo_block, rejecting headers and offsets that do not fit,
 * and trying the global mapping name before the local one. The opener is passed in as a function,
 * so the tests serve blocks from a map instead of real shared memory.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/sensors.hpp"
#include "platform/windows/hwinfo.hpp"
#include "support/hwinfo_block.hpp"

namespace vyk::platform::windows {
namespace {

using vyk::testing::make_hwinfo_block;
using vyk::testing::put_u32;

TEST(HwinfoLabels, ScoresFollowTheTableOrder) {
  struct Case {
    const char* label;
    std::optional<int> score;
  };
  // Labels are given in lowercase; those with no score, such as clocks, voltages and GPU labels,
  // are never chosen.
  const Case cases[] = {
      {"cpu (tctl/tdie)", 100},
      {"cpu package", 90},
      {"cpu", 80},
      {"cpu peci", 80},
      {"peci cpu", 85},
      {"cpu ccd1 (tdie)", 100},
      {"cpu ccd1", 80},
      {"ccd1 cpu", 60},
      {"core (average)", 50},
      {"cpu core #1", 30},
      {"core clocks", std::nullopt},
      {"core voltage", std::nullopt},
      {"gpu temperature", std::nullopt},
      {"cpu voltage", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(hwinfo_label_score(c.label), c.score) << c.label;
}

TEST(HwinfoBlock, BestScoreThenHigherValue) {
  // Tctl/Tdie scores 100 against Package's 90, so 65 wins even though 70 is higher.
  EXPECT_EQ(parse_hwinfo_block(make_hwinfo_block({{1, "CPU (Tctl/Tdie)", 65}, {1, "CPU Package", 70}})), 65.0);
  EXPECT_EQ(parse_hwinfo_block(make_hwinfo_block({{1, "CPU Core #1", 60}, {1, "Core Clocks", 40}})), 60.0);
  // When the scores tie, the higher value is taken.
  EXPECT_EQ(parse_hwinfo_block(make_hwinfo_block({{1, "Core 0", 60}, {1, "Core 1", 62}, {1, "Core 2", 62}})), 62.0);
  // Other reading types, implausible values and non-CPU labels are skipped.
  EXPECT_EQ(parse_hwinfo_block(make_hwinfo_block({{2, "CPU Package", 60}, {1, "CPU Package", 130}, {1, "GPU", 50}})),
            std::nullopt);
  // A label that fills all 128 bytes has no terminator and is still read.
  EXPECT_EQ(parse_hwinfo_block(make_hwinfo_block({{1, "CPU Package" + std::string(117, 'x'), 55}})), 55.0);
}

TEST(HwinfoBlock, HeaderChecksAndBoundsRejectTheBlock) {
  EXPECT_EQ(parse_hwinfo_block(make_hwinfo_block({{1, "CPU Package", 60}}, 1)), std::nullopt);
  // Changing a header field from the defaults the builder writes is enough to reject the block.
  EXPECT_EQ(parse_hwinfo_block(make_hwinfo_block({{1, "CPU Package", 60}}, 2, 280)), std::nullopt);
  EXPECT_EQ(parse_hwinfo_block(make_hwinfo_block({})), std::nullopt);
  auto block = make_hwinfo_block({{1, "CPU Package", 60}});
  // Cutting the block to its first 40 bytes leaves the element after the header unreadable.
  EXPECT_EQ(parse_hwinfo_block(std::span(block).first(40)), std::nullopt);
  // A header that claims more elements, or a section beyond the block, is
  // not read past its end.
  auto claims_more = block;
  // Offset 40 holds the element count; 2 claims one more element than the block holds.
  put_u32(claims_more, 40, 2);
  EXPECT_EQ(parse_hwinfo_block(claims_more), std::nullopt);
  auto far_section = block;
  // Offset 32 holds the section offset, and this value points far beyond the block.
  put_u32(far_section, 32, 0xFFFFFFF0u);
  EXPECT_EQ(parse_hwinfo_block(far_section), std::nullopt);
  auto huge_count = block;
  // The largest possible count is rejected as well.
  put_u32(huge_count, 40, 0xFFFFFFFFu);
  EXPECT_EQ(parse_hwinfo_block(huge_count), std::nullopt);
  // Zeroing the first byte breaks the header check.
  block[0] = 0;
  EXPECT_EQ(parse_hwinfo_block(block), std::nullopt);
}

TEST(HwinfoMappings, TheLocalNameIsTriedWhenTheGlobalOneGivesNothing) {
  std::map<std::string, std::vector<std::uint8_t>> mappings = {
      {"Global\\HWiNFO_SENS_SM2", make_hwinfo_block({{1, "GPU", 50}})},
      {"HWiNFO_SENS_SM2", make_hwinfo_block({{1, "CPU Package", 58}})},
  };
  std::vector<std::string> opened;
  auto open = [&](std::string_view name) -> std::optional<std::vector<std::uint8_t>> {
    opened.emplace_back(name);
    auto it = mappings.find(std::string(name));
    if (it == mappings.end()) return std::nullopt;
    return it->second;
  };
  // The global block holds only a GPU reading, which scores nothing, so the local name is tried
  // and its CPU Package reading gives 58.
  EXPECT_EQ(read_hwinfo_cpu_temp(open), 58.0);
  EXPECT_EQ(opened, (std::vector<std::string>{"Global\\HWiNFO_SENS_SM2", "HWiNFO_SENS_SM2"}));

  mappings["Global\\HWiNFO_SENS_SM2"] = make_hwinfo_block({{1, "CPU Package", 61}}, 1);
  EXPECT_EQ(read_hwinfo_cpu_temp(open), 58.0) << "a version-1 block gives nothing";

  mappings.clear();
  EXPECT_EQ(read_hwinfo_cpu_temp(open), std::nullopt);
  // The real opener is used here; with nothing published it gives nullopt instead of failing.
  EXPECT_EQ(read_hwinfo_cpu_temp(read_shared_memory), std::nullopt)
      << "no sensor tool publishes a block on this machine";
}

}  // namespace
}  // namespace vyk::platform::windows
