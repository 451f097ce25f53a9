#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "history/history_store.hpp"
#include "json/record.hpp"
#include "json/utf8.hpp"
#include "platform/clock.hpp"
#include "support/files.hpp"
#include "support/log_capture.hpp"
#include "support/os_errors.hpp"
#include "support/temp_dir.hpp"

namespace vyk::history {
namespace {

using namespace std::chrono_literals;
using testing::LogCapture;
using testing::read_bytes;
using testing::TempDir;
using testing::write_bytes;

class HistoryStoreTest : public ::testing::Test {
 protected:
  HistoryStore make_store() {
    return HistoryStore(folder.path(), clock, [this] { return today; });
  }
  std::filesystem::path file() const { return folder.path() / "history-daily.jsonl"; }
  std::filesystem::path temporary() const { return folder.path() / "history-daily.jsonl.tmp"; }

  // The running-day count of `metric` as stored in the file (-1 when absent).
  long stored_count(const std::string& metric) {
    auto text = read_bytes(file());
    if (!text) return -1;
    for (std::size_t start = 0; start < text->size();) {
      std::size_t end = text->find('\n', start);
      auto entry = json::from_json<records::DiskEntry>(std::string_view(*text).substr(start, end - start));
      if (entry && entry->metric == metric) return entry->snapshot.today_n;
      start = end + 1;
    }
    return -1;
  }

  TempDir folder;
  platform::ManualClock clock;
  std::string today = "2026-12-14";
  LogCapture logs;
};

TEST_F(HistoryStoreTest, FirstSampleWithoutAFileWritesOneLine) {
  HistoryStore store = make_store();
  store.record("gpu_temp", 42.5);
  EXPECT_EQ(
      read_bytes(file()),
      R"({"metric":"gpu_temp","snapshot":{"days":[],"todayDay":"2026-12-14","todaySum":42.5,"todayMin":42.5,"todayMax":42.5,"todayN":1}})"
      "\n");
  EXPECT_FALSE(std::filesystem::exists(temporary()));
  EXPECT_TRUE(logs.messages("INFO").empty());
  EXPECT_TRUE(logs.messages("WARN").empty());
}

TEST_F(HistoryStoreTest, WithAWriterTheRewriteWaitsForItAndIsQueuedOnce) {
  std::vector<std::function<void()>> queued;
  HistoryStore store(
      folder.path(), clock, [this] { return today; },
      [&queued](std::function<void()> task) { queued.push_back(std::move(task)); });
  store.preload();
  ASSERT_EQ(queued.size(), 1u);
  queued.front()();  // the file's reading
  queued.clear();
  store.record("gpu_temp", 40);
  store.record("gpu_temp", 44);
  EXPECT_FALSE(std::filesystem::exists(file())) << "record never writes itself";
  ASSERT_EQ(queued.size(), 1u) << "one rewrite waits at a time";

  queued.front()();
  EXPECT_EQ(stored_count("gpu_temp"), 2) << "the rewrite holds every sample recorded before it ran";
  store.record("gpu_temp", 45);
  EXPECT_EQ(queued.size(), 1u) << "the next rewrite is due only after the spacing";
  clock.advance(61s);
  store.record("gpu_temp", 46);
  ASSERT_EQ(queued.size(), 2u);
  queued.back()();
  EXPECT_EQ(stored_count("gpu_temp"), 4);
}

// The writer encodes and writes a copy outside the store's lock: while a
// write is held on the writer's thread, samples are still folded and read.
TEST_F(HistoryStoreTest, RecordAndReadersReturnWhileTheWriterIsHeldMidWrite) {
  std::mutex mutex;
  std::condition_variable changed;
  bool writing = false;
  bool release = false;
  std::string written;
  std::vector<std::thread> threads;
  std::function<void()> reading;
  {
    HistoryStore store(
        folder.path(), clock, [this] { return today; },
        [&](std::function<void()> task) {
          // The file's reading runs here; the rewrites on threads of their own.
          if (!reading) {
            reading = std::move(task);
            return;
          }
          threads.emplace_back(std::move(task));
        },
        [&](const std::filesystem::path&, const std::filesystem::path&, std::string_view content) {
          std::unique_lock lock(mutex);
          written = content;
          writing = true;
          changed.notify_all();
          changed.wait(lock, [&] { return release; });
          return Result<void>();
        });
    store.preload();
    reading();
    store.record("gpu_temp", 40);
    {
      std::unique_lock lock(mutex);
      changed.wait(lock, [&] { return writing; });
    }
    // The write is held: folding and reading go on.
    store.record("gpu_temp", 50);
    store.record("cpu_util", 7);
    EXPECT_EQ(store.metric_names(), (std::vector<std::string>{"cpu_util", "gpu_temp"}));
    ASSERT_EQ(store.daily("gpu_temp", 1).size(), 1u);
    EXPECT_EQ(store.daily("gpu_temp", 1)[0].samples, 2u);
    {
      std::lock_guard lock(mutex);
      release = true;
      changed.notify_all();
    }
    for (auto& thread : threads) thread.join();
  }
  // The held write carried the copy taken before the later samples.
  EXPECT_NE(written.find(R"("todayN":1)"), std::string::npos) << written;
  EXPECT_EQ(written.find("cpu_util"), std::string::npos) << written;
}

TEST_F(HistoryStoreTest, NothingIsVisibleBeforeTheFirstRecordOfTheRun) {
  write_bytes(
      file(),
      R"({"metric":"cpu_util","snapshot":{"days":[{"day":"2026-12-13","min":1.0,"avg":2.0,"max":3.0,"samples":4}]}})"
      "\n");
  HistoryStore store = make_store();
  EXPECT_TRUE(store.metric_names().empty());
  EXPECT_TRUE(store.daily("cpu_util", 365).empty());

  // Samples that are not finite are dropped before anything is loaded.
  store.record("gpu_temp", std::nan(""));
  store.record("gpu_temp", std::numeric_limits<double>::infinity());
  EXPECT_TRUE(store.metric_names().empty());
  EXPECT_TRUE(logs.entries().empty());

  store.preload();
  EXPECT_TRUE(store.metric_names().empty()) << "read, but no sample recorded yet";
  EXPECT_TRUE(store.daily("cpu_util", 365).empty());

  store.record("gpu_temp", 50);
  EXPECT_EQ(store.metric_names(), (std::vector<std::string>{"cpu_util", "gpu_temp"}));
  auto days = store.daily("cpu_util", 365);
  ASSERT_EQ(days.size(), 1u);
  EXPECT_EQ(days[0].samples, 4u);
  EXPECT_TRUE(store.daily("unknown", 365).empty());
  EXPECT_EQ(logs.messages("INFO"), std::vector<std::string>{"history: loaded 1 metric series from disk"});
}

// With a writer the file is read there, never by the caller of `preload`
// or `record` (the UI thread): what the file holds when the writer runs is
// what is loaded. Samples recorded meanwhile are folded once it has run, and
// nothing is answered before the first sample nor while the file is read.
TEST_F(HistoryStoreTest, WithAWriterTheFileIsReadThereAndEarlierSamplesWaitForIt) {
  const std::string stored_day = R"({"day":"2026-12-13","min":1.0,"avg":2.0,"max":3.0,"samples":4})";
  write_bytes(file(), R"({"metric":"cpu_util","snapshot":{"days":[)" + stored_day + "]}}\n");
  std::vector<std::function<void()>> queued;
  HistoryStore store(
      folder.path(), clock, [this] { return today; },
      [&queued](std::function<void()> task) { queued.push_back(std::move(task)); });

  store.preload();
  store.preload();
  ASSERT_EQ(queued.size(), 1u) << "the reading is handed to the writer once";
  store.record("gpu_temp", 40);
  store.record("gpu_temp", 44);
  EXPECT_EQ(queued.size(), 1u);
  EXPECT_TRUE(store.metric_names().empty()) << "the file is still being read";
  EXPECT_TRUE(store.daily("gpu_temp", 365).empty());
  EXPECT_TRUE(logs.messages("INFO").empty());

  // What the writer finds is what is loaded: nothing was read before.
  write_bytes(file(), R"({"metric":"net_ping_ms","snapshot":{"days":[)" + stored_day + "]}}\n");
  auto reading = std::move(queued[0]);  // it hands the writer a rewrite
  reading();
  EXPECT_EQ(logs.messages("INFO"), std::vector<std::string>{"history: loaded 1 metric series from disk"});
  EXPECT_EQ(store.metric_names(), (std::vector<std::string>{"gpu_temp", "net_ping_ms"}));
  const auto running = store.daily("gpu_temp", 365);
  ASSERT_EQ(running.size(), 1u);
  EXPECT_EQ(running[0].samples, 2u);
  EXPECT_EQ(running[0].min, 40.0);
  EXPECT_EQ(running[0].max, 44.0);

  // The waiting samples' first rewrite follows on the writer.
  ASSERT_EQ(queued.size(), 2u);
  queued[1]();
  EXPECT_EQ(stored_count("gpu_temp"), 2);
  EXPECT_EQ(stored_count("net_ping_ms"), 0);
}

TEST_F(HistoryStoreTest, WithAWriterTheFirstRecordStartsTheReadingAndAnswersOnceItIsDone) {
  write_bytes(
      file(),
      R"({"metric":"cpu_util","snapshot":{"days":[],"todayDay":"2026-12-14","todaySum":10.0,"todayMin":1.0,"todayMax":9.0,"todayN":2}})"
      "\n");
  std::vector<std::function<void()>> queued;
  HistoryStore store(
      folder.path(), clock, [this] { return today; },
      [&queued](std::function<void()> task) { queued.push_back(std::move(task)); });
  store.record("cpu_util", 20);
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_TRUE(store.metric_names().empty());
  auto reading = std::move(queued[0]);  // it hands the writer a rewrite
  reading();
  const auto days = store.daily("cpu_util", 365);
  ASSERT_EQ(days.size(), 1u);
  EXPECT_EQ(days[0].samples, 3u) << "the stored running day continues with the waiting sample";
  EXPECT_EQ(days[0].max, 20.0);
  EXPECT_EQ(days[0].avg, 10.0);
}

TEST_F(HistoryStoreTest, CorruptLinesAreSkippedWithOneWarningAndDropFromTheNextRewrite) {
  std::string corrupt = "{\n" + std::string(R"({"metric":"m","snapshot":{"days":[]}})") + "\n";
  for (int i = 0; i < 100000; ++i) corrupt += std::string(R"({"metric":"x"})") + "\n";
  write_bytes(file(), corrupt);
  HistoryStore store = make_store();
  store.record("m", 1);
  EXPECT_EQ(logs.messages("WARN"),
            std::vector<std::string>{"history: skipping 100001 corrupt lines in history-daily.jsonl"});
  EXPECT_EQ(logs.messages("INFO"), std::vector<std::string>{"history: loaded 1 metric series from disk"});
  auto text = read_bytes(file());
  ASSERT_TRUE(text);
  EXPECT_EQ(std::count(text->begin(), text->end(), '\n'), 1);
  EXPECT_EQ(stored_count("m"), 1);

  // A single one keeps the plain wording.
  TempDir other;
  write_bytes(other.path() / "history-daily.jsonl", "{\n" + std::string(R"({"metric":"m","snapshot":{"days":[]}})"));
  logs.clear();
  HistoryStore(other.path(), clock, [this] { return today; }).record("m", 1);
  EXPECT_EQ(logs.messages("WARN"), std::vector<std::string>{"history: skipping corrupt line in history-daily.jsonl"});
}

TEST_F(HistoryStoreTest, RewritesAtMostOnceAMinute) {
  HistoryStore store = make_store();
  store.record("m", 1);
  ASSERT_EQ(stored_count("m"), 1);

  clock.advance(59'900ms);
  store.record("m", 2);
  store.record("m", 3);
  EXPECT_EQ(stored_count("m"), 1);

  clock.advance(100ms);  // 60 s since the rewrite
  store.record("m", 4);
  EXPECT_EQ(stored_count("m"), 4);

  clock.advance(30s);
  store.record("m", 5);
  EXPECT_EQ(stored_count("m"), 4);
}

TEST_F(HistoryStoreTest, DayRollOverClosesTheRunningDay) {
  HistoryStore store = make_store();
  today = "2026-12-13";
  for (double value : {5.0, 3.0, 8.0}) store.record("m", value);
  today = "2026-12-14";
  // After midnight and before the next sample the running day keeps its date.
  auto before = store.daily("m", 365);
  ASSERT_EQ(before.size(), 1u);
  EXPECT_EQ(before[0].day, "2026-12-13");

  store.record("m", 10);
  auto days = store.daily("m", 365);
  ASSERT_EQ(days.size(), 2u);
  EXPECT_EQ(days[0].day, "2026-12-13");
  EXPECT_DOUBLE_EQ(days[0].avg, 16.0 / 3);
  EXPECT_EQ(days[0].samples, 3u);
  EXPECT_EQ(days[1].day, "2026-12-14");
  EXPECT_EQ(days[1].samples, 1u);
}

TEST_F(HistoryStoreTest, RestartContinuesTheSameDayAndClosesAnEarlierOne) {
  {
    HistoryStore store = make_store();
    store.record("m", 2);
    store.record("m", 4);
    clock.advance(60s);
    store.record("m", 6);
  }
  {
    HistoryStore store = make_store();
    store.record("m", 8);
    auto days = store.daily("m", 365);
    ASSERT_EQ(days.size(), 1u);
    EXPECT_EQ(days[0].samples, 4u);
    EXPECT_DOUBLE_EQ(days[0].max, 8);
  }
  today = "2026-12-15";
  HistoryStore store = make_store();
  store.record("m", 1);
  auto days = store.daily("m", 365);
  ASSERT_EQ(days.size(), 2u);
  EXPECT_EQ(days[0].day, "2026-12-14");
  EXPECT_EQ(days[0].samples, 4u);
  EXPECT_DOUBLE_EQ(days[0].avg, 5);
  EXPECT_EQ(days[1].samples, 1u);
}

// A full disk or a missing folder: one try a minute, one warning until the
// outcome changes (it was one warning per metric and poll).
TEST_F(HistoryStoreTest, APersistentWriteFailureIsRetriedEveryMinuteAndLoggedOnce) {
  HistoryStore store(folder.path() / "absent", clock, [this] { return today; });
  const std::string warning = "history: write to " + (folder.path() / "absent" / "history-daily.jsonl.tmp").string() +
                              " failed: " + testing::os_text_missing_folder();
  for (int poll = 0; poll < 3; ++poll) {
    for (const char* metric : {"a", "b", "c"}) store.record(metric, 1);
    clock.advance(5s);
  }
  clock.advance(60s);
  store.record("a", 2);  // tried again: the same failure
  EXPECT_EQ(logs.messages("WARN"), std::vector<std::string>{warning});

  // The folder appears: the next try is still a minute after the last one.
  std::filesystem::create_directory(folder.path() / "absent");
  const auto written = folder.path() / "absent" / "history-daily.jsonl";
  store.record("a", 3);
  EXPECT_FALSE(std::filesystem::exists(written));
  clock.advance(60s);
  store.record("a", 4);
  EXPECT_TRUE(std::filesystem::exists(written));
  EXPECT_EQ(logs.messages("INFO"), std::vector<std::string>{"history: " + written.string() + " written again"});

  // Failing again is news again.
  std::filesystem::remove_all(folder.path() / "absent");
  clock.advance(60s);
  store.record("a", 5);
  EXPECT_EQ(logs.messages("WARN"), (std::vector<std::string>{warning, warning}));
}

TEST_F(HistoryStoreTest, FailedRenameWarnsAndWaitsAMinute) {
  std::filesystem::create_directories(file() / "occupied");
  write_bytes(file() / "occupied" / "x", "x");
  HistoryStore store = make_store();
  // A folder in place of the file cannot be read: it is moved aside first,
  // so the rename succeeds.
  store.record("m", 1);
  EXPECT_TRUE(std::filesystem::is_directory(folder.path() / "history-daily.jsonl.bad"));
  EXPECT_EQ(stored_count("m"), 1);

  // Now a folder appears in its place after the load.
  std::filesystem::remove(file());
  std::filesystem::create_directories(file() / "occupied");
  logs.clear();
  clock.advance(60s);
  store.record("m", 2);
  EXPECT_EQ(logs.messages("WARN"), std::vector<std::string>{"history: rename to " + file().string() +
                                                            " failed: " + testing::os_text_renamed_over_folder()});
  // No temporary file is left beside the file and its kept copy.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), std::filesystem::directory_iterator()),
            2);
  store.record("m", 3);
  clock.advance(60s);
  store.record("m", 4);  // the same failure again
  EXPECT_EQ(logs.messages("WARN").size(), 1u);
}

// A line that is not UTF-8 costs that line only, as a cut line does; the
// file is kept aside as ".bad" before the first rewrite only when nothing in
// it could be read.
TEST_F(HistoryStoreTest, UndecodableLinesCostThemselvesAndOnlyAnUnreadableFileIsKeptAside) {
  const std::string good =
      R"({"metric":"m","snapshot":{"days":[{"day":"2026-12-13","min":1.0,"avg":1.0,"max":1.0,"samples":1}]}})";
  const std::string bad_byte = "{\"metric\":\"cpu_\xff\",\"snapshot\":{\"days\":[]}}";
  const std::string cut = R"({"metric":"gpu_temp","snapshot":{"days":[{"day":"2026-12-1)";
  struct Case {
    const char* name;
    std::string content;
    std::vector<std::string> warnings;
    bool kept_aside;
    std::size_t stored_days;  // completed days of "m" after the first sample
  };
  const std::string kept_warning = "history: " + file().string() +
                                   " could not be read (no line of it could be read); kept as " + file().string() +
                                   ".bad";
  const Case cases[] = {
      {"one bad byte and one cut line beside a good one",
       bad_byte + "\n" + good + "\n" + cut + "\n",
       {"history: skipping 2 corrupt lines in history-daily.jsonl"},
       false,
       1},
      {"only a bad byte",
       bad_byte + "\n",
       {"history: skipping corrupt line in history-daily.jsonl", kept_warning},
       true,
       0},
      {"not text at all",
       std::string("\x80\xff\xfe\n\xc3", 5),
       {"history: skipping 2 corrupt lines in history-daily.jsonl", kept_warning},
       true,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(folder.path() / "history-daily.jsonl.bad");
    write_bytes(file(), c.content);
    logs.clear();
    HistoryStore store = make_store();
    store.record("m", 7);
    EXPECT_EQ(logs.messages("WARN"), c.warnings);
    EXPECT_EQ(read_bytes(folder.path() / "history-daily.jsonl.bad"),
              c.kept_aside ? std::optional<std::string>(c.content) : std::nullopt);
    EXPECT_EQ(store.daily("m", 365).size(), c.stored_days + 1);
    EXPECT_EQ(stored_count("m"), 1);

    // Later rewrites leave a kept copy alone.
    clock.advance(60s);
    store.record("m", 8);
    EXPECT_EQ(read_bytes(folder.path() / "history-daily.jsonl.bad"),
              c.kept_aside ? std::optional<std::string>(c.content) : std::nullopt);
    EXPECT_EQ(stored_count("m"), 2);
  }
}

TEST_F(HistoryStoreTest, MetricNamesAreWrittenAsValidUtf8) {
  const std::string raw = "disk_/media/\xe9t\xe9_used_pct";
  {
    HistoryStore store = make_store();
    store.record(raw, 50);
    clock.advance(60s);
    store.record(raw, 60);
    auto names = store.metric_names();
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0], json::to_valid_utf8(raw));
    EXPECT_EQ(store.daily(raw, 1).size(), 1u);
  }
  auto text = read_bytes(file());
  ASSERT_TRUE(text);
  EXPECT_TRUE(json::is_valid_utf8(*text));

  HistoryStore reloaded = make_store();
  reloaded.record(raw, 70);
  EXPECT_EQ(reloaded.metric_names().size(), 1u);
  EXPECT_EQ(reloaded.daily(raw, 1)[0].samples, 3u);
}

}  // namespace
}  // namespace vyk::history
