/*
 * Checks the news feed records and the heartbeat payload against the JSON reader and writers. Feed
 * items are read from camelCase keys, unknown keys are dropped, and each item is written back with
 * its declared keys in declared order. One bad item fails the whole feed. The heartbeat tests fix
 * the compact writing of a payload: readings that were never set come out as null, and so does a
 * NaN float.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "read_back.hpp"
#include "records/news_records.hpp"

namespace vyk::records {
namespace {

using testing::read_back;
using testing::ReadCase;

// A service item with an unknown `extra` key and no externalUrl or version. kItemForPage is what
// the page receives after a read and a compact write.
constexpr const char* kItem =
    R"j({"id":"n1","title":"Driver 2.1","body":"Fixes \"fan\" curve","source":"release","sourceLabel":"VYK",)j"
    R"j("sourceIcon":"tag","publishedAt":"2026-03-01T10:00:00Z","extra":true})j";
constexpr const char* kItemForPage =
    R"j({"id":"n1","title":"Driver 2.1","body":"Fixes \"fan\" curve","source":"release","sourceLabel":"VYK",)j"
    R"j("sourceIcon":"tag","externalUrl":null,"version":null,"publishedAt":"2026-03-01T10:00:00Z"})j";

// Puts the given item between two copies of kItem and adds an unknown `next` key. An error in the
// middle item is then reported at a column counted from the start of the whole feed.
std::string feed_of(const std::string& second) {
  return std::string(R"j({"items":[)j") + kItem + "," + second + "," + kItem + R"j(],"next":"x"})j";
}

TEST(NewsRecords, ReadingTable) {
  const std::string without_published = R"j({"id":"n2","title":"t","body":"b","source":"s","sourceLabel":"l",)j"
                                        R"j("sourceIcon":"i"})j";
  const std::string numeric_title = R"j({"id":"n2","title":5,"body":"b","source":"s","sourceLabel":"l",)j"
                                    R"j("sourceIcon":"i","publishedAt":"p"})j";
  const std::string bad_feed_1 = feed_of(without_published);
  const std::string bad_feed_2 = feed_of(numeric_title);
  // A NewsItem in array form needs all nine elements. Eight are refused because the last one,
  // publishedAt, has no default, while externalUrl and version accept null. The feed needs `items`
  // present and not null, and its array form needs its single element.
  const ReadCase cases[] = {
      {read_back<NewsItem>, kItem, kItemForPage},
      {read_back<NewsItem>, R"j(["i","t","b","s","l","c",null,"1.2","p"])j",
       R"j({"id":"i","title":"t","body":"b","source":"s","sourceLabel":"l","sourceIcon":"c","externalUrl":null,)j"
       R"j("version":"1.2","publishedAt":"p"})j"},
      {read_back<NewsItem>, R"j(["i","t","b","s","l","c",null,null])j",
       "error: invalid length 8, expected struct NewsItem with 9 elements at line 1 column 35"},
      {read_back<NewsFeedResponse>, bad_feed_1.c_str(), "error: missing field `publishedAt` at line 1 column 262"},
      {read_back<NewsFeedResponse>, bad_feed_2.c_str(),
       "error: invalid type: integer `5`, expected a string at line 1 column 200"},
      {read_back<NewsFeedResponse>, R"j({"items":[]})j", R"j({"items":[]})j"},
      {read_back<NewsFeedResponse>, "{}", "error: missing field `items` at line 1 column 2"},
      {read_back<NewsFeedResponse>, R"j({"items":null})j",
       "error: invalid type: null, expected a sequence at line 1 column 13"},
      {read_back<NewsFeedResponse>, "[]",
       "error: invalid length 0, expected struct NewsFeedResponse with 1 element at line 1 column 2"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.read(c.text), c.expected) << c.text;
}

TEST(NewsRecords, ItemsReachThePageUnchangedInOrder) {
  // Reads three items, and the middle one must write back exactly as kItemForPage, so items keep
  // their order and content. A vector of items writes as a JSON array.
  auto feed = json::from_json<NewsFeedResponse>(feed_of(kItem));
  ASSERT_TRUE(feed) << feed.error().message();
  ASSERT_EQ(feed->items.size(), 3u);
  EXPECT_EQ(json::to_compact(feed->items[1]), kItemForPage);
  EXPECT_EQ(json::to_compact(feed->items).front(), '[');
}

// Sets no user and no GPU readings. Every field left unset keeps its default, and session_sats is
// NaN.
HeartbeatPayload nobody_signed_in_without_gpu() {
  HeartbeatPayload p;
  p.rig_id = "rig-0123456789abcdef";
  p.hostname = "desk";
  p.gpu_model = "(detection failed)";
  p.gpu_vendor = GpuVendor::unknown;
  p.vram_mb = 8192;
  p.app_version = "0.10.1";
  p.cpu_temp_c = 48;
  p.cpu_util_pct = 7.25;
  p.ram_used_pct = 41.5;
  p.hours_since_last_service = 12;
  p.session_seconds = 3600;
  p.ui_fps = 59.94;
  p.phase = "idle";
  p.gate = "off";
  p.session_gross_eur = 0;
  p.session_sats = std::numeric_limits<double>::quiet_NaN();
  return p;
}

TEST(NewsRecords, HeartbeatCarriesAllThirtyKeys) {
  // The expected text lists all thirty keys in order. Readings that were not set are null, flags
  // false and counters 0. The whole-number CPU temperature is written 48.0 because the field is a
  // float, the vendor uses its lowercase name, and the NaN sats value is null.
  EXPECT_EQ(json::to_compact(nobody_signed_in_without_gpu()),
            R"j({"rig_id":"rig-0123456789abcdef","user_id":null,"hostname":"desk",)j"
            R"j("gpu_model":"(detection failed)","gpu_vendor":"unknown","vram_mb":8192,"app_version":"0.10.1",)j"
            R"j("gpu_temp_c":null,"cpu_temp_c":48.0,"gpu_util_pct":null,"cpu_util_pct":7.25,"ram_used_pct":41.5,)j"
            R"j("gpu_clock_mhz":null,"is_throttled":null,"care_subscribed":false,"hours_since_last_service":12,)j"
            R"j("session_seconds":3600,"ui_fps":59.94,"phase":"idle","gate":"off","miner_running":false,)j"
            R"j("miner_dry_run":false,"mining_enabled":false,"cpu_mining_enabled":false,"is_afk":false,)j"
            R"j("session_mining_seconds":0,"session_job_seconds":0,"session_jobs_completed":0,)j"
            R"j("session_gross_eur":0.0,"session_sats":null})j");

  HeartbeatPayload signed_in = nobody_signed_in_without_gpu();
  signed_in.user_id = "u1";
  signed_in.gpu_vendor = GpuVendor::nvidia;
  signed_in.gpu_temp_c = 83;
  signed_in.gpu_clock_mhz = 1995;
  signed_in.is_throttled = true;
  signed_in.ui_fps = 60;
  const std::string text = json::to_compact(signed_in);
  // Only the changed keys are looked for, each as a substring, so their position in the text does
  // not matter. A float set to 60 still writes as 60.0, while the clock stays an integer.
  for (const char* part : {R"j("user_id":"u1")j", R"j("gpu_vendor":"nvidia")j", R"j("gpu_temp_c":83.0)j",
                           R"j("gpu_clock_mhz":1995)j", R"j("is_throttled":true)j", R"j("ui_fps":60.0)j"}) {
    EXPECT_NE(text.find(part), std::string::npos) << part;
  }
}

}  // namespace
}  // namespace vyk::records
