// A child process writes every store in a tight loop and is killed with
// SIGKILL at random moments; each time, every file must still read back as a
// whole state, no older than the one seen after the previous kill.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <string>
#include <thread>

#include "json/record.hpp"
#include "records/store_records.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace vyk::persistence {
namespace {

namespace fs = std::filesystem;
using testing::read_bytes;
using testing::TempDir;

// Starts the child on `folder` and waits for its first round. Returns its pid.
pid_t start_child(const fs::path& folder) {
  int ready[2];
  if (::pipe(ready) != 0) return -1;
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(ready[1], STDOUT_FILENO);
    ::close(ready[0]);
    ::close(ready[1]);
    ::execl(STORES_CRASH_CHILD, STORES_CRASH_CHILD, folder.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(ready[1]);
  char byte = 0;
  ssize_t got = ::read(ready[0], &byte, 1);
  ::close(ready[0]);
  return got == 1 ? pid : -1;
}

struct Seen {
  std::uint64_t runtime = 0;
  std::uint32_t samples = 0;
};

// Checks that every file is a complete state in the exact form the stores
// write, and that nothing went back in time.
void expect_whole_files(const fs::path& folder, Seen& seen, int kill) {
  auto settings_text = read_bytes(folder / "settings.json");
  ASSERT_TRUE(settings_text) << "kill " << kill;
  auto settings = json::from_json<records::UserSettings>(*settings_text);
  ASSERT_TRUE(settings) << "kill " << kill << ": " << settings.error().message();
  EXPECT_EQ(json::to_pretty(*settings), *settings_text) << "kill " << kill;

  auto uptime_text = read_bytes(folder / "uptime.json");
  ASSERT_TRUE(uptime_text) << "kill " << kill;
  auto uptime = json::from_json<records::UptimeState>(*uptime_text);
  ASSERT_TRUE(uptime) << "kill " << kill << ": " << uptime.error().message();
  EXPECT_EQ(json::to_pretty(*uptime), *uptime_text) << "kill " << kill;
  EXPECT_GE(uptime->total_runtime_seconds, seen.runtime) << "kill " << kill;
  seen.runtime = uptime->total_runtime_seconds;

  auto history_text = read_bytes(folder / "history-daily.jsonl");
  ASSERT_TRUE(history_text) << "kill " << kill;
  ASSERT_FALSE(history_text->empty());
  EXPECT_EQ(history_text->back(), '\n') << "kill " << kill;
  std::size_t lines = 0;
  for (std::size_t start = 0; start < history_text->size(); ++lines) {
    std::size_t end = history_text->find('\n', start);
    auto entry = json::from_json<records::DiskEntry>(std::string_view(*history_text).substr(start, end - start));
    ASSERT_TRUE(entry) << "kill " << kill << ": " << entry.error().message();
    if (entry->metric == "a") {
      EXPECT_GE(entry->snapshot.today_n, seen.samples) << "kill " << kill;
      seen.samples = entry->snapshot.today_n;
    }
    start = end + 1;
  }
  // "b" joins the file at the child's second rewrite.
  EXPECT_TRUE(lines == 1 || lines == 2) << "kill " << kill << ": " << lines << " lines";
  EXPECT_GT(seen.samples, 0u) << "kill " << kill;

  EXPECT_FALSE(fs::exists(folder / "uptime.json.bad")) << "kill " << kill;
  EXPECT_FALSE(fs::exists(folder / "history-daily.jsonl.bad")) << "kill " << kill;
}

TEST(CrashSafety, FilesSurviveSigkillAtRandomMoments) {
  TempDir folder;
  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<int> delay_us(0, 100'000);
  Seen seen;
  for (int kill = 1; kill <= 50; ++kill) {
    pid_t child = start_child(folder.path());
    ASSERT_GT(child, 0) << "the child did not start";
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the child ended on its own: " << status;
    expect_whole_files(folder.path(), seen, kill);
    if (::testing::Test::HasFatalFailure()) return;
  }
  // The loop made progress across the kills.
  EXPECT_GT(seen.runtime, 0u);
  EXPECT_GE(seen.samples, 50u);
}

}  // namespace
}  // namespace vyk::persistence
