/*
 * Tests the AMD ADL sensor path: turning one PM-log block into a GPU reading, the zero-filling
 * allocator handed to ADL, the create/count/query/destroy call order run against scripted entry
 * points, and loading a real library by file name. block_with builds the blocks. FakeAdl holds the
 * state the plain entry-point functions read and write, reached through the fake_adl pointer that
 * the AdlSequence fixture sets for each test.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/windows/adl.hpp"
#include "support/log_capture.hpp"

namespace vyk::platform::windows {
namespace {

using vyk::testing::LogCapture;

// Zeroes the whole block so every sensor slot starts unsupported, records the block's own size,
// and marks each given slot supported with its value; in these tests slot 8 acts as the edge
// temperature and 27 as the hot spot.
AdlPmLogData block_with(std::initializer_list<std::pair<int, int>> supported_values) {
  AdlPmLogData block;
  std::memset(&block, 0, sizeof block);
  block.size = sizeof block;
  for (auto [slot, value] : supported_values) block.sensors[slot] = {1, value};
  return block;
}

TEST(AmdPmLog, TemperatureFromEdgeElseHotSpot) {
  // With only the hot spot supported, it is also used as the main temperature.
  auto hotspot_only = amd_gpu_from_pmlog(block_with({{27, 70}}), 0);
  ASSERT_TRUE(hotspot_only.has_value());
  EXPECT_EQ(hotspot_only->temperature_c, 70.0);
  EXPECT_EQ(hotspot_only->hotspot_c, 70.0);

  auto both = amd_gpu_from_pmlog(block_with({{8, 45}, {27, 60}}), 2);
  ASSERT_TRUE(both.has_value());
  EXPECT_EQ(both->temperature_c, 45.0);
  EXPECT_EQ(both->hotspot_c, 60.0);
  EXPECT_EQ(both->adapter_index, 2);

  // Edge 4 and hot spot 130 are both outside the accepted temperatures, so the adapter gives no
  // reading at all.
  EXPECT_FALSE(amd_gpu_from_pmlog(block_with({{8, 4}, {27, 130}}), 0).has_value());
  auto unsupported = block_with({});
  unsupported.sensors[8] = {0, 50};  // a value in an unsupported slot does not count
  EXPECT_FALSE(amd_gpu_from_pmlog(unsupported, 0).has_value());
}

TEST(AmdPmLog, ReadingsOutsideTheirRangesAreAbsent) {
  // Each value sits one step past its accepted bound: utilization 101, fan -1, power 2001,
  // graphics clock 4001; memory clock 4000 is still inside.
  auto out_of_range =
      amd_gpu_from_pmlog(block_with({{8, 50}, {19, 101}, {15, -1}, {23, 2001}, {6, 4001}, {7, 4000}}), 0);
  ASSERT_TRUE(out_of_range.has_value());
  EXPECT_EQ(out_of_range->utilization_pct, std::nullopt);
  EXPECT_EQ(out_of_range->fan_pct, std::nullopt);
  EXPECT_EQ(out_of_range->power_w, std::nullopt);
  EXPECT_EQ(out_of_range->graphics_clock_mhz, std::nullopt);
  EXPECT_EQ(out_of_range->memory_clock_mhz, 4000u);
  EXPECT_EQ(out_of_range->hotspot_c, std::nullopt);

  // The bounds themselves are accepted: temperature 125, utilization 0, fan 100, power 2000,
  // graphics clock 0.
  auto in_range = amd_gpu_from_pmlog(block_with({{8, 125}, {19, 0}, {15, 100}, {23, 2000}, {6, 0}}), 0);
  ASSERT_TRUE(in_range.has_value());
  EXPECT_EQ(in_range->temperature_c, 125.0);
  EXPECT_EQ(in_range->utilization_pct, 0.0);
  EXPECT_EQ(in_range->fan_pct, 100.0);
  EXPECT_EQ(in_range->power_w, 2000.0);
  EXPECT_EQ(in_range->graphics_clock_mhz, 0u);
}

TEST(AdlMalloc, ZeroFilledBlocksAndNothingBelowOneByte) {
  // A size of zero or below returns null without allocating.
  EXPECT_EQ(adl_malloc(0), nullptr);
  EXPECT_EQ(adl_malloc(-4), nullptr);
  auto* block = static_cast<unsigned char*>(adl_malloc(64));
  ASSERT_NE(block, nullptr);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(block[i], 0);
  std::free(block);  // the program never frees them; the test does not leak
}

// A scripted ADL: entry points that are plain functions reading this state.
struct FakeAdl {
  // Non-zero makes fake_create fail with this code before any context is handed out.
  int create_result = 0;
  // Makes creation report success while writing a null context.
  bool null_context = false;
  int count_result = 0;
  // Adapter count written by fake_count, even when count_result reports failure.
  int adapters = 0;
  // Adapter indexes whose query returns -1.
  std::vector<int> failing_queries;
  // PM-log block copied out for each index; an index beyond the vector makes at() throw.
  std::vector<AdlPmLogData> blocks;
  // One entry per entry-point call, in order, for checking the sequence.
  std::vector<std::string> calls;
  // True from a create that hands out a non-null context until destroy, so tests can see that no
  // context was left open.
  bool context_alive = false;
};

// Plain function pointers cannot capture, so the entry points reach the current test's state
// through this pointer; it is set only between SetUp and TearDown.
FakeAdl* fake_adl = nullptr;

// Its address is the context handle fake_create gives out, which lets fake_destroy check that it
// got the same handle back.
int context_token = 0;

int fake_create(AdlEntryPoints::Malloc callback, int enumerate_connected, void** context) {
  // Records whether the read asks for connected adapters only and whether it passes adl_malloc as
  // the allocator.
  fake_adl->calls.push_back("create " + std::to_string(enumerate_connected) +
                            (callback == &adl_malloc ? " adl_malloc" : " other"));
  if (fake_adl->create_result != 0) return fake_adl->create_result;
  *context = fake_adl->null_context ? nullptr : &context_token;
  fake_adl->context_alive = *context != nullptr;
  return 0;
}

int fake_destroy(void* context) {
  fake_adl->calls.push_back(context == &context_token ? "destroy" : "destroy ?");
  fake_adl->context_alive = false;
  return 0;
}

int fake_count(void*, int* count) {
  fake_adl->calls.push_back("count");
  *count = fake_adl->adapters;
  return fake_adl->count_result;
}

int fake_query(void*, int index, AdlPmLogData* block) {
  fake_adl->calls.push_back("query " + std::to_string(index));
  for (int failing : fake_adl->failing_queries) {
    if (failing == index) return -1;
  }
  std::memcpy(block, &fake_adl->blocks.at(static_cast<std::size_t>(index)), sizeof *block);
  return 0;
}

class AdlSequence : public ::testing::Test {
 protected:
  void SetUp() override { fake_adl = &adl_; }
  void TearDown() override { fake_adl = nullptr; }
  static AdlEntryPoints entry_points() { return {fake_create, fake_destroy, fake_count, fake_query}; }
  FakeAdl adl_;
};

TEST_F(AdlSequence, AdapterWithFailedQueryIsSkippedAndTheContextDestroyed) {
  adl_.adapters = 2;
  adl_.blocks = {block_with({{8, 55}}), block_with({{8, 60}})};
  adl_.failing_queries = {1};
  // The failing query at index 1 only drops that adapter; the read still succeeds and destroys the
  // context last.
  auto result = read_adl_adapters(entry_points());
  ASSERT_TRUE(result.ok());
  const auto& gpus = result.value();
  ASSERT_EQ(gpus.size(), 1u);
  EXPECT_EQ(gpus[0].adapter_index, 0);
  EXPECT_EQ(gpus[0].temperature_c, 55.0);
  EXPECT_EQ(adl_.calls, (std::vector<std::string>{"create 1 adl_malloc", "count", "query 0", "query 1", "destroy"}));
}

TEST_F(AdlSequence, FailuresGiveTheirTexts) {
  struct Case {
    int create_result;
    bool null_context;
    int count_result;
    int adapters;
    const char* text;
    bool destroyed;
  };
  const std::vector<Case> cases = {
      {-1, false, 0, 1, "ADL2_Main_Control_Create failed", false},
      {0, true, 0, 1, "ADL2_Main_Control_Create failed", false},
      {0, false, -1, 1, "no ADL adapters", true},
      {0, false, 0, 0, "no ADL adapters", true},
      {0, false, 0, 1, "ADL returned no adapter with a plausible temperature", true},
  };
  for (const auto& c : cases) {
    // Resets every field, including the call log, so each case starts from the defaults.
    adl_ = FakeAdl{};
    adl_.create_result = c.create_result;
    adl_.null_context = c.null_context;
    adl_.count_result = c.count_result;
    adl_.adapters = c.adapters;
    // The single block is implausible, so a case that gets as far as reading adapters fails on
    // temperature.
    adl_.blocks = {block_with({{8, 4}, {27, 130}})};
    auto result = read_adl_adapters(entry_points());
    ASSERT_FALSE(result.ok()) << c.text;
    EXPECT_EQ(result.error().message(), c.text);
    // Destroy is expected only once a context exists; a failed or null create must not be followed
    // by destroy.
    EXPECT_EQ(adl_.calls.back() == "destroy", c.destroyed) << c.text;
    EXPECT_FALSE(adl_.context_alive) << c.text;
  }
}

TEST(AdlLibrary, MissingLibraryNamesTheFile) {
  // No such library is expected on the test machine, so loading fails and the message starts with
  // the file name.
  auto result = read_amd_through_adl("atiadlxx.dll");
  ASSERT_FALSE(result.ok());
  EXPECT_TRUE(result.error().message().starts_with("load atiadlxx.dll: ")) << result.error().message();
}

TEST(AdlLibrary, LibraryWithoutTheEntryPointsNamesTheFirstMissingOne) {
  // A library every such system has, which is no display library.
#ifdef _WIN32
  auto result = read_amd_through_adl("kernel32.dll");
#else
  // libc.so.6 loads but has no ADL symbols, and ADL2_Main_Control_Create is the first one looked
  // up.
  auto result = read_amd_through_adl("libc.so.6");
#endif
  ASSERT_FALSE(result.ok());
  EXPECT_TRUE(result.error().message().starts_with("ADL2_Main_Control_Create: ")) << result.error().message();
}

}  // namespace
}  // namespace vyk::platform::windows
