// The files by which an update's two copies agree on whether the new version
// runs, on the system the tests run on: a confirmation and a giving up at
// the same moment are decided once, and a later start finds what an earlier
// one left.
#include "platform/pending_update.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/self_update.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace vyk::platform {
namespace {

// The one file in `folder` whose name holds `part`; empty when there is none.
std::filesystem::path file_named_with(const std::filesystem::path& folder, const std::string& part) {
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().filename().string().find(part) != std::string::npos) return entry.path();
  }
  return {};
}

// Holds each of two threads until the other has come this far too, so that
// what they do next starts at about the same moment. A spin, not std::latch:
// the MinGW build's standard library (GCC 12, no futex) parks a latch's
// waiter on a shared condition variable that the last arrival signals
// without taking its lock, so a signal that comes between the waiter's check
// and its wait is lost and that thread waits for ever. Past the guard a
// thread goes on alone: whichever way the two calls then meet, exactly one
// of them must win.
class StartingLine {
 public:
  void arrive() {
    arrived_.fetch_add(1);
    const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (arrived_.load() < 2 && std::chrono::steady_clock::now() < guard) std::this_thread::yield();
  }

 private:
  std::atomic<int> arrived_{0};
};

// The old copy's marker, and the one update a new copy finds beside the
// program's file.
struct Trial {
  PendingUpdate pending;
  UpdateOnTrial update;
};

Trial begin_trial(const std::filesystem::path& executable) {
  auto pending = PendingUpdate::create(executable);
  EXPECT_TRUE(pending.ok()) << pending.error().message();
  auto found = UpdateOnTrial::find(executable);
  EXPECT_EQ(found.size(), 1u);
  return Trial{std::move(pending).value(), found.at(0)};
}

TEST(PendingUpdate, AConfirmationAndATakingBackAreDecidedOnce) {
  testing::TempDir folder;
  const auto executable = folder.write("vyk-zelt", "program");
  {
    auto trial = begin_trial(executable);
    EXPECT_FALSE(trial.pending.confirmed());
    EXPECT_TRUE(trial.update.confirm());
    EXPECT_TRUE(trial.pending.confirmed());
    EXPECT_FALSE(trial.pending.take_back());  // too late: it confirmed
  }
  {
    auto trial = begin_trial(executable);
    EXPECT_TRUE(trial.pending.take_back());
    EXPECT_FALSE(trial.update.confirm());  // too late: taken back
    // The rollback record says so until the old file is back.
    const auto found = UpdateOnTrial::find(executable);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_TRUE(found[0].taken_back());
    trial.pending.rolled_back();
  }
  // At the same moment, again and again: one of the two, never both.
  for (int round = 0; round < 100; ++round) {
    auto trial = begin_trial(executable);
    StartingLine start;
    bool taken_back = false;
    bool confirmed = false;
    std::thread old_copy([&] {
      start.arrive();
      taken_back = trial.pending.take_back();
    });
    std::thread new_copy([&] {
      start.arrive();
      confirmed = trial.update.confirm();
    });
    old_copy.join();
    new_copy.join();
    ASSERT_NE(taken_back, confirmed) << "round " << round;
    if (taken_back) trial.pending.rolled_back();
  }
  EXPECT_EQ(folder.names(), std::vector<std::string>{"vyk-zelt"});
}

// An old copy that waits, a first start recorded, a later start that finds
// it, and the old file put back in place of the new one by renames.
TEST(PendingUpdate, ALaterStartFindsTheEarlierStartAndCanPutTheOldFileBack) {
  testing::TempDir folder;
  const auto executable = folder.write("vyk-zelt", "old program");
  folder.write("other-program", "x");
  {
    auto pending = PendingUpdate::create(executable);
    ASSERT_TRUE(pending.ok()) << pending.error().message();
    auto staged = stage_executable(executable, "new program");
    ASSERT_TRUE(staged.ok()) << staged.error().message();
    ASSERT_TRUE(swap_in_executable(*staged, executable).ok());

    auto first = UpdateOnTrial::find(executable);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].record_start().value_or(false), true);
    EXPECT_TRUE(first[0].old_copy_waiting());
    EXPECT_EQ(first[0].kept_file(), UpdateOnTrial::KeptFile::own);

    // The same start, begun again in place (the same process), is still the
    // first; a start of another process finds the earlier start's record.
    EXPECT_EQ(UpdateOnTrial::find(executable).at(0).record_start().value_or(false), true);
    const auto record = file_named_with(folder.path(), ".started-");
    ASSERT_FALSE(record.empty());
    testing::write_bytes(record, "1");
    auto later = UpdateOnTrial::find(executable);
    ASSERT_EQ(later.size(), 1u);
    EXPECT_EQ(later[0].record_start().value_or(true), false);
    ASSERT_TRUE(later[0].put_old_version_back().ok());
    EXPECT_EQ(testing::read_bytes(executable), "old program");
    EXPECT_EQ(later[0].kept_file(), UpdateOnTrial::KeptFile::none);
    later[0].discard();
    EXPECT_TRUE(UpdateOnTrial::find(executable).empty());
  }
  // What is left (the new file put aside on Windows) goes at the next start.
  EXPECT_TRUE(remove_replaced_copies(executable));
  EXPECT_EQ(folder.names(), (std::vector<std::string>{"other-program", "vyk-zelt"}));
}

}  // namespace
}  // namespace vyk::platform
