// Replacing the program's file: the old one renamed aside and removed at the
// next start, nothing changed when a step fails; the update's marker held
// open by another program decides nothing.
#include "platform/self_update.hpp"

#include <windows.h>

#include <chrono>
#include <thread>

#include "platform/pending_update.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/windows/win32/wide.hpp"
#include "support/result_text.hpp"
#include "win32_temp_dir.hpp"

namespace vyk::platform {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(Win32SelfUpdate, TheOldFileGoesAsideCanComeBackAndIsRemovedAtTheNextStart) {
  testing::Win32TempDir folder;
  ASSERT_FALSE(folder.path().empty());
  const auto executable = folder.write("vyk-zelt.exe", "old program");
  EXPECT_EQ(testing::error_of(replacement_blocked(executable)), std::nullopt);

  auto staged = stage_executable(executable, "new program");
  ASSERT_TRUE(staged.ok()) << staged.error().message();
  auto kept = swap_in_executable(staged.value(), executable);
  ASSERT_TRUE(kept.ok()) << kept.error().message();
  EXPECT_EQ(kept.value(), folder.path() / "vyk-zelt.exe.old");
  EXPECT_EQ(testing::read_all(executable), "new program");
  EXPECT_EQ(testing::read_all(kept.value()), "old program");

  // The new copy did not start: the old one comes back.
  EXPECT_EQ(testing::error_of(restore_executable(kept.value(), executable)), std::nullopt);
  EXPECT_EQ(testing::read_all(executable), "old program");

  ASSERT_EQ(testing::error_of(replace_executable(executable, "newer program")), std::nullopt);
  EXPECT_EQ(testing::read_all(executable), "newer program");

  // What a killed update left: the copy aside and a staged file.
  folder.write("vyk-zelt.exe.old", "old program");
  folder.write(".vyk-zelt.exe.update-AbC123", "left by a crash");
  folder.write(".vyk-zelt.exe.update-notmine-longer", "keep");
  remove_replaced_copies(executable);
  EXPECT_EQ(names_in(folder.path()), (std::vector<std::string>{".vyk-zelt.exe.update-notmine-longer", "vyk-zelt.exe"}));
  EXPECT_EQ(testing::read_all(executable), "newer program");

  // A copy aside whose rollback record is there is still to go back.
  folder.write("vyk-zelt.exe.old", "old program");
  folder.write(".vyk-zelt.exe.rollback-77", "");
  remove_replaced_copies(executable);
  EXPECT_EQ(names_in(folder.path()),
            (std::vector<std::string>{".vyk-zelt.exe.rollback-77", ".vyk-zelt.exe.update-notmine-longer",
                                      "vyk-zelt.exe", "vyk-zelt.exe.old"}));
}

TEST(Win32SelfUpdate, AFailedMoveLeavesTheOldFileAndNoTemporary) {
  testing::Win32TempDir folder;
  ASSERT_FALSE(folder.path().empty());
  const auto executable = folder.write("vyk-zelt.exe", "old program");
  {
    // Open without delete sharing: the file cannot be renamed while held.
    win32::UniqueHandle held(
        ::CreateFileW(executable.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(held);
    EXPECT_FALSE(replace_executable(executable, "new program").ok());
  }
  EXPECT_EQ(testing::read_all(executable), "old program");
  EXPECT_EQ(names_in(folder.path()), std::vector<std::string>{"vyk-zelt.exe"});
}

TEST(Win32SelfUpdate, ReplacementIsBlockedForWhatCannotBeReplaced) {
  testing::Win32TempDir folder;
  ASSERT_FALSE(folder.path().empty());
  const auto read_only = folder.write("read-only.exe", "x");
  ASSERT_TRUE(::SetFileAttributesW(read_only.c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_NE(testing::error_of(replacement_blocked(read_only)), std::nullopt);
  ::SetFileAttributesW(read_only.c_str(), FILE_ATTRIBUTE_NORMAL);
  EXPECT_NE(testing::error_of(replacement_blocked(folder.path() / "missing.exe")), std::nullopt);
  EXPECT_NE(testing::error_of(replacement_blocked(folder.path())), std::nullopt);

  const auto own = own_executable();
  ASSERT_TRUE(own.has_value());
  EXPECT_TRUE(fs::exists(*own));
}

// Holds `path` open without delete sharing, as a scanner may, until the
// object goes or release() is called.
class HeldOpen {
 public:
  explicit HeldOpen(const fs::path& path)
      : handle_(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr)) {}
  bool holds() const { return static_cast<bool>(handle_); }
  void release() { handle_.reset(); }

 private:
  win32::UniqueHandle handle_;
};

// A sharing violation on the marker is no confirmation: only the marker
// being gone is. Both sides try again while it is held; a marker held for
// longer than the taking back waits is taken back all the same. The
// releases come after a pause only so that the calls meet the hold at
// least once; whenever they come, the outcome is the same.
TEST(Win32PendingUpdate, AMarkerHeldOpenByAnotherProgramDecidesNothing) {
  testing::Win32TempDir folder;
  ASSERT_FALSE(folder.path().empty());
  const auto executable = folder.write("vyk-zelt.exe", "program");
  const auto marker = folder.path() / (".vyk-zelt.exe.pending-" + std::to_string(::GetCurrentProcessId()));
  const auto rollback = folder.path() / (".vyk-zelt.exe.rollback-" + std::to_string(::GetCurrentProcessId()));
  {
    auto pending = PendingUpdate::create(executable);
    ASSERT_TRUE(pending.ok()) << pending.error().message();
    HeldOpen scanner(marker);
    ASSERT_TRUE(scanner.holds());
    EXPECT_FALSE(pending->confirmed());
    EXPECT_TRUE(pending->take_back(std::chrono::milliseconds(200)));  // held throughout: still not confirmed
  }
  {
    // Released while the old copy tries: it takes the update back.
    auto pending = PendingUpdate::create(executable);
    ASSERT_TRUE(pending.ok()) << pending.error().message();
    HeldOpen scanner(marker);
    ASSERT_TRUE(scanner.holds());
    std::thread release([&scanner] {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      scanner.release();
    });
    EXPECT_TRUE(pending->take_back(std::chrono::minutes(2)));  // the limit only guards against a hang
    release.join();
    EXPECT_TRUE(fs::exists(rollback));
    pending->rolled_back();
  }
  {
    // Released while the new copy confirms: it confirms.
    auto pending = PendingUpdate::create(executable);
    ASSERT_TRUE(pending.ok()) << pending.error().message();
    auto found = UpdateOnTrial::find(executable);
    ASSERT_EQ(found.size(), 1u);
    HeldOpen scanner(marker);
    ASSERT_TRUE(scanner.holds());
    std::thread release([&scanner] {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      scanner.release();
    });
    EXPECT_TRUE(found[0].confirm(std::chrono::minutes(2)));  // the limit only guards against a hang
    release.join();
    EXPECT_TRUE(pending->confirmed());
  }
  EXPECT_EQ(names_in(folder.path()), std::vector<std::string>{"vyk-zelt.exe"});
}

}  // namespace
}  // namespace vyk::platform
