// Real processes: copies of a small waiting program, started by the test
// under miners' names. Only processes this test started are ever listed to
// the clean-up or stopped.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "app/legacy_cleanup.hpp"
#include "platform/running_processes.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"

extern char** environ;

namespace vyk::app {
namespace {

namespace fs = std::filesystem;
using testing::LogCapture;
using testing::TempDir;

// A copy of the waiting program at `executable`, started. A copy still
// running at the end is killed and reaped; it is this test's own child.
class StagedProcess {
 public:
  explicit StagedProcess(const fs::path& executable) : executable_(executable) {
    fs::create_directories(executable.parent_path());
    fs::copy_file(VYK_SLEEPER_EXECUTABLE, executable);
    std::string program = executable.string();
    char* argv[] = {program.data(), nullptr};
    if (::posix_spawn(&pid_, program.c_str(), nullptr, nullptr, argv, environ) != 0) pid_ = -1;
  }
  ~StagedProcess() {
    if (pid_ <= 0 || status_) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  StagedProcess(const StagedProcess&) = delete;
  StagedProcess& operator=(const StagedProcess&) = delete;

  std::uint32_t pid() const { return static_cast<std::uint32_t>(pid_); }
  const fs::path& executable() const { return executable_; }
  bool started() const { return pid_ > 0; }

  bool running() {
    collect(false);
    return !status_;
  }
  // The signal that ended it, waiting up to five seconds; 0 when it is
  // still running or ended otherwise.
  int ended_by_signal() {
    collect(true);
    return status_ && WIFSIGNALED(*status_) ? WTERMSIG(*status_) : 0;
  }

 private:
  void collect(bool wait) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!status_) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) status_ = status;
      if (!wait || std::chrono::steady_clock::now() > deadline) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  fs::path executable_;
  pid_t pid_ = -1;
  std::optional<int> status_;
};

// The system's processes, narrowed to the ones this test started.
class StagedOnly : public SystemMinerProcesses {
 public:
  explicit StagedOnly(std::vector<std::uint32_t> pids) : pids_(std::move(pids)) {}
  std::vector<platform::RunningProcess> snapshot() override {
    auto all = SystemMinerProcesses::snapshot();
    std::erase_if(
        all, [&](const auto& process) { return std::find(pids_.begin(), pids_.end(), process.pid) == pids_.end(); });
    return all;
  }

 private:
  std::vector<std::uint32_t> pids_;
};

TEST(LegacyMinerProcesses, StopsStagedMinersAndSparesTheSameProgramElsewhere) {
  TempDir dir;
  const fs::path data = dir.path() / "VYK Zelt";
  StagedProcess miner(data / "miner" / "xmrig.exe");
  StagedProcess deleted(dir.path() / "vyk-zelt" / "bin" / "TeamRedMiner.exe");  // its file deleted while it runs
  StagedProcess elsewhere(dir.path() / "tools" / "xmrig.exe");
  ASSERT_TRUE(miner.started() && deleted.started() && elsewhere.started());
  fs::remove(deleted.executable());
  StagedOnly processes({miner.pid(), deleted.pid(), elsewhere.pid()});

  // The executables come from the system's record, the deleted one under its own name.
  auto listed = processes.snapshot();
  std::sort(listed.begin(), listed.end(), [](const auto& a, const auto& b) { return a.pid < b.pid; });
  std::vector<std::pair<std::uint32_t, std::optional<std::string>>> seen, expected;
  for (const auto& process : listed) {
    seen.emplace_back(process.pid, process.executable);
    EXPECT_EQ(process.user, platform::current_user_id()) << "the test's own children";
  }
  for (auto* staged : {&miner, &deleted, &elsewhere}) {
    expected.emplace_back(staged->pid(), staged->executable().string());
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(seen, expected);

  LogCapture log;
  EXPECT_EQ(stop_legacy_miners(processes), 2u);

  EXPECT_EQ(miner.ended_by_signal(), SIGKILL);
  EXPECT_EQ(deleted.ended_by_signal(), SIGKILL);
  EXPECT_TRUE(elsewhere.running());
  EXPECT_EQ(
      log.count("WARN", "stopped miner xmrig.exe (pid " + std::to_string(miner.pid()) + ") left by an earlier version"),
      1);
  EXPECT_EQ(log.count("WARN", "stopped miner teamredminer.exe (pid " + std::to_string(deleted.pid()) +
                                  ") left by an earlier version"),
            1);
  EXPECT_EQ(log.entries().size(), 2u);
}

TEST(LegacyMinerProcesses, StopsNothingWhoseExecutableIsNotTheOneListed) {
  TempDir dir;
  StagedProcess running(dir.path() / "tools" / "xmrig.exe");
  ASSERT_TRUE(running.started());

  EXPECT_FALSE(platform::stop_process(running.pid(), (dir.path() / "VYK Zelt" / "miner" / "xmrig.exe").string()));
  EXPECT_FALSE(platform::stop_process(running.pid(), ""));
  EXPECT_TRUE(running.running());

  EXPECT_TRUE(platform::stop_process(running.pid(), running.executable().string()));
  EXPECT_EQ(running.ended_by_signal(), SIGKILL);
}

}  // namespace
}  // namespace vyk::app
