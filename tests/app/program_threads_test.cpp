// The program's own threads once it has started (its runtime, telemetry,
// web-service client and hand-over server), by name and count: a new
// long-lived thread must be a deliberate change of this list (and of the
// README's).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include <unistd.h>

#include "app/app_state.hpp"
#include "app/telemetry_start.hpp"
#include "platform/single_instance.hpp"
#include "support/temp_dir.hpp"

namespace vyk::app {
namespace {

// The names of this process's threads but the calling one, sorted.
std::vector<std::string> other_thread_names() {
  std::vector<std::string> names;
  const std::string own = std::to_string(::gettid());
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    if (task.path().filename() == own) continue;
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(ProgramThreads, AfterStartTheProgramRunsItsEightThreads) {
  ASSERT_TRUE(other_thread_names().empty()) << "the test starts alone";
  auto claim = platform::claim_instance("example.vykzelt.threads-test");
  ASSERT_EQ(claim.outcome, platform::InstanceClaim::Outcome::claimed) << claim.error;
  claim.server->serve([](std::string) {});

  testing::TempDir folder;
  AppState state({.service = {"http://127.0.0.1:9", "rig-test", "key"}, .ping_target = "127.0.0.1"}, folder.path(),
                 platform::system_clock());
  state.orvan_client = make_orvan_client(state.config, folder.path(), state.runtime.http());
  start_app_telemetry(state);
  state.runtime.start_scheduler();
  // The first readings have been taken: the counters' sample, the sources'
  // queries (GPU detection, GPU read, disks, ping, CPU temperature), the
  // history's preload.
  std::promise<void> sampled;
  state.runtime.post_counters([&sampled] { sampled.set_value(); });
  sampled.get_future().wait();
  state.telemetry.wait_for_queued_sources();
  ASSERT_TRUE(state.file_writer.wait_until_idle(std::chrono::minutes(2)));

  EXPECT_EQ(other_thread_names(), (std::vector<std::string>{"vyk-counters-0", "vyk-http", "vyk-instance", "vyk-sources",
                                                            "vyk-svc-0", "vyk-svc-1", "vyk-svc-2", "vyk-timers"}));
}

}  // namespace
}  // namespace vyk::app
