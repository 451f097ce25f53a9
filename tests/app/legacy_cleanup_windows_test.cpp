// The clean-up on Windows with real processes: copies of a small waiting
// program started under miners' names, listed and stopped through the
// system's process list, and the whole clean-up over the user's own data
// folder. Only processes this test started are ever stopped by the table's
// case; the end-to-end case runs alone, so no other test's copies exist.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/legacy_cleanup.hpp"
#include "config/data_dir.hpp"
#include "platform/running_processes.hpp"
#include "platform/windows/win32/wide.hpp"
#include "platform/windows/win32/win32_temp_dir.hpp"
#include "support/log_capture.hpp"
#include "support/win32_child.hpp"

namespace vyk::app {
namespace {

namespace fs = std::filesystem;
using testing::LogCapture;
using testing::Win32Child;

// A copy of the waiting program at `executable`, started.
std::unique_ptr<Win32Child> start_copy(const fs::path& executable) {
  fs::create_directories(executable.parent_path());
  fs::copy_file(VYK_SLEEPER_EXECUTABLE, executable);
  return std::make_unique<Win32Child>(executable, std::vector<std::string>{});
}

std::string text_of(const fs::path& path) {
  return platform::win32::narrow(path.wstring());
}

// The system's processes, narrowed to the ones this test started; one of
// them stands for the program's own process.
class StagedOnly : public SystemMinerProcesses {
 public:
  StagedOnly(std::vector<std::uint32_t> pids, std::uint32_t own) : pids_(std::move(pids)), own_(own) {}
  std::vector<platform::RunningProcess> snapshot() override {
    auto all = SystemMinerProcesses::snapshot();
    std::erase_if(all, [&](const auto& process) { return std::ranges::find(pids_, process.pid) == pids_.end(); });
    return all;
  }
  std::uint32_t own_id() override { return own_; }

 private:
  std::vector<std::uint32_t> pids_;
  std::uint32_t own_;
};

TEST(LegacyMinerProcessesWindows, StopsTheCopyInTheProductsMinerFolderOnly) {
  testing::Win32TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  struct Case {
    fs::path executable;
    bool stopped;
    const char* why;
  };
  const fs::path data = dir.path() / "VYK Zelt";
  const std::vector<Case> cases = {
      {data / "miner" / "XMRig.exe", true, "a miner in the product's folder, its name in any case"},
      {dir.path() / "other" / "xmrig.exe", false, "a miner's name outside the product's folders"},
      {data / "xmrig64.exe", false, "in the product's folder, but no miner's name"},
      {data / "miner" / "own" / "xmrig.exe", false, "the program's own process"},
  };
  std::vector<std::unique_ptr<Win32Child>> copies;
  std::vector<std::uint32_t> pids;
  for (const auto& c : cases) {
    copies.push_back(start_copy(c.executable));
    ASSERT_TRUE(copies.back()->started()) << c.why;
    pids.push_back(copies.back()->pid());
  }
  StagedOnly processes(pids, pids.back());

  // Each copy is listed with its executable's full path and this user.
  auto listed = processes.snapshot();
  ASSERT_EQ(listed.size(), cases.size());
  for (const auto& process : listed) {
    const auto at = std::ranges::find(pids, process.pid) - pids.begin();
    EXPECT_EQ(process.executable, text_of(cases[static_cast<std::size_t>(at)].executable));
    EXPECT_EQ(process.user, platform::current_user_id());
  }

  LogCapture log;
  EXPECT_EQ(stop_legacy_miners(processes), 1u);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    if (cases[i].stopped) {
      EXPECT_EQ(copies[i]->wait(), 1u) << cases[i].why;  // ended by the clean-up's termination
    } else {
      EXPECT_TRUE(copies[i]->running()) << cases[i].why;
    }
  }
  EXPECT_EQ(log.entries(),
            (std::vector<testing::LogLine>{
                {"WARN", "stopped miner xmrig.exe (pid " + std::to_string(pids[0]) + ") left by an earlier version"}}));

  // A process is stopped only while its executable is the one named.
  const Win32Child& other = *copies[1];
  EXPECT_FALSE(platform::stop_process(other.pid(), text_of(data / "miner" / "xmrig.exe")));
  EXPECT_FALSE(platform::stop_process(other.pid(), ""));
  EXPECT_TRUE(other.running());
  EXPECT_TRUE(platform::stop_process(other.pid(), text_of(cases[1].executable)));
  EXPECT_EQ(other.wait(), 1u);
}

TEST(LegacyMinerProcessesWindows, TheWholeCleanUpStopsTheMinerAndEmptiesTheDataFolder) {
  testing::Win32TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  const fs::path data = config::data_dir();
  ASSERT_TRUE(data.is_absolute()) << data;
  ASSERT_FALSE(fs::exists(data / "miner")) << "left by an earlier run";
  auto miner = start_copy(data / "miner" / "XMRig.exe");
  auto elsewhere = start_copy(dir.path() / "tools" / "xmrig.exe");
  ASSERT_TRUE(miner->started() && elsewhere->started());
  for (const char* file : {"miner/pools/config.json", "earnings.json", "defender-declined.ok", "keep.json"}) {
    std::ofstream(data / file) << "{}";
  }
  fs::create_directories(data / "kawpow-dag-too-big");  // a folder under a legacy file's name stays

  LogCapture log("debug");
  run_legacy_cleanup();

  EXPECT_EQ(miner->wait(), 1u);
  EXPECT_TRUE(elsewhere->running());
  EXPECT_FALSE(fs::exists(data / "miner"));
  EXPECT_FALSE(fs::exists(data / "earnings.json"));
  EXPECT_FALSE(fs::exists(data / "defender-declined.ok"));
  EXPECT_TRUE(fs::exists(data / "keep.json"));
  EXPECT_TRUE(fs::is_directory(data / "kawpow-dag-too-big"));
  EXPECT_EQ(log.count("WARN",
                      "stopped miner xmrig.exe (pid " + std::to_string(miner->pid()) + ") left by an earlier version"),
            1);
  EXPECT_EQ(log.count("INFO", "removed the miner folder at " + (data / "miner").string()), 1);
  EXPECT_EQ(
      log.count("WARN", "legacy cleanup: stopped 1 miner process(es), removed 3 item(s) left by earlier versions"), 1)
      << ::testing::PrintToString(log.lines());
  fs::remove(data / "keep.json");
  fs::remove(data / "kawpow-dag-too-big");
}

}  // namespace
}  // namespace vyk::app
