// The runtime object's wiring: the daily history's file is read on the file
// writer, never on the thread that starts the telemetry or records the
// first sample (the UI thread).
#include "app/app_state.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace vyk::app {
namespace {

TEST(AppStateHistory, TheFileIsReadOnTheFileWriter) {
  vyk::testing::TempDir folder;
  vyk::testing::write_bytes(
      folder.path() / "history-daily.jsonl",
      R"({"metric":"cpu_util","snapshot":{"days":[{"day":"2026-12-13","min":1.0,"avg":2.0,"max":3.0,"samples":4}]}})"
      "\n");
  AppState state({}, folder.path(), platform::system_clock());

  // The file writer is held, so whatever reads the file waits behind it.
  std::promise<void> holding;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  state.file_writer.post([&holding, released] {
    holding.set_value();
    released.wait();
  });
  holding.get_future().wait();

  state.history.preload();
  state.history.record("gpu_temp", 50);
  EXPECT_TRUE(state.history.metric_names().empty()) << "the file was not read on this thread";

  release.set_value();
  ASSERT_TRUE(state.file_writer.wait_until_idle(std::chrono::minutes(2)));
  EXPECT_EQ(state.history.metric_names(), (std::vector<std::string>{"cpu_util", "gpu_temp"}));
}

}  // namespace
}  // namespace vyk::app
