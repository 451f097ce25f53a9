/*
 * Tests the clean-up of what earlier mining versions left: it stops miner processes and removes
 * the miner folder and a fixed set of files from the data folder. Each test builds a data folder
 * under a TempDir, captures the log, and calls either run_legacy_cleanup with a FakeProcesses list
 * or remove_legacy_items alone. It then compares the returned counts, the order of stop requests
 * and the log lines, in order. Locked folders are tested in a thread without override rights.
 * Mounts are tested in a forked child with private user and mount namespaces.
 */
#include "app/legacy_cleanup.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>

#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "restricted_thread.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"

namespace vyk::app {
namespace {

namespace fs = std::filesystem;
using testing::LogCapture;
using testing::LogLine;
using testing::TempDir;

// The one DEBUG line run_legacy_cleanup logs when it stopped nothing and removed nothing; no
// summary WARN is written then.
constexpr const char* kNothingLeft = "legacy cleanup: nothing left over from the mining versions";

// Replaces the system's process list with a fixed one and records every stop request, so a test
// can check which processes were chosen without touching real ones.
class FakeProcesses : public MinerProcesses {
 public:
  // Returned as is by every snapshot call.
  std::vector<platform::RunningProcess> listed;
  std::uint32_t own = 1;
  // Matches the user of most listed entries; a process of any other user is never asked to stop.
  std::uint32_t user = 1000;
  std::set<std::uint32_t> refusing;  // their stop fails
  // The pids passed to stop, in call order.
  std::vector<std::uint32_t> asked;

  std::vector<platform::RunningProcess> snapshot() override { return listed; }
  std::uint32_t own_id() override { return own; }
  std::uint32_t own_user() override { return user; }
  // The pid is recorded before refusing, so a refused process still shows up in `asked`.
  bool stop(const platform::RunningProcess& process) override {
    asked.push_back(process.pid);
    return refusing.count(process.pid) == 0;
  }
};

// A folder elsewhere on the disk that the clean-up must never touch.
struct Outside {
  // Writes three files under dir/outside, one of them in a subfolder, as targets for links placed
  // in the data folder.
  explicit Outside(const TempDir& dir) : root(dir.path() / "outside") {
    dir.write("outside/keep.txt", "keep");
    dir.write("outside/inner/keep.bin", "keep");
    dir.write("outside/earnings.json", "{}");
  }
  // All three files must still be regular files; a removal that followed a link would have deleted
  // at least one.
  bool untouched() const {
    return fs::is_regular_file(root / "keep.txt") && fs::is_regular_file(root / "inner" / "keep.bin") &&
           fs::is_regular_file(root / "earnings.json");
  }
  fs::path root;
};

// symlink_status looks at the link itself, so a link that leads nowhere still counts.
bool is_link(const fs::path& path) {
  return fs::is_symlink(fs::symlink_status(path));
}

TEST(LegacyCleanup, StopsMinersRemovesTheFolderAndFilesAndSumsUp) {
  TempDir dir;
  LogCapture log;
  const fs::path data = dir.path() / "VYK Zelt";
  dir.write("VYK Zelt/miner/xmrig.exe", "x");
  dir.write("VYK Zelt/miner/pools/config.json", "{}");
  dir.write("VYK Zelt/earnings.json", "{}");
  dir.write("VYK Zelt/kawpow-dag-too-big", "");
  dir.write("VYK Zelt/defender-consent.ok", "");
  dir.write("VYK Zelt/settings.json", "{}");
  FakeProcesses processes;
  processes.own = 7;
  processes.refusing = {102};
  processes.listed = {
      {100, (data / "miner" / "XMRig.exe").string(), 1000},
      {101, "/opt/VYK-Zelt/Rigel.exe", 1000},
      {102, (data / "miner" / "lolminer.exe").string(), 1000},
      {103, "/usr/bin/bash", 1000},
      {104, std::nullopt, 1000},
      {105, "/home/other/VYK Zelt/miner/xmrig.exe", 1001},  // another user's
      {7, (data / "miner" / "xmrig.exe").string(), 1000},
  };

  // 100 is asked because its executable's name differs from xmrig.exe only in case. 103 has no
  // miner's name, 104 has no known executable, 105 is another user's and 7 is the program's own
  // pid.
  const auto counts = run_legacy_cleanup(processes, data);

  // Of the three asked, 102 refuses, so 2 stopped. The 4 removed items are the miner folder,
  // earnings.json, kawpow-dag-too-big and defender-consent.ok; settings.json is not a legacy item.
  EXPECT_EQ(counts.stopped, 2u);
  EXPECT_EQ(counts.removed, 4u);
  EXPECT_EQ(processes.asked, (std::vector<std::uint32_t>{100, 101, 102}));
  // Per-process lines come first in list order, then the folder line, then one summary WARN with
  // both counts.
  const std::vector<LogLine> expected = {
      {"WARN", "stopped miner xmrig.exe (pid 100) left by an earlier version"},
      {"WARN", "stopped miner rigel.exe (pid 101) left by an earlier version"},
      {"WARN", "could not stop miner lolminer.exe (pid 102)"},
      {"INFO", "removed the miner folder at " + (data / "miner").string()},
      {"WARN", "legacy cleanup: stopped 2 miner process(es), removed 4 item(s) left by earlier versions"},
  };
  EXPECT_EQ(log.entries(), expected);
  EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(data), fs::directory_iterator()),
            std::vector<fs::path>{data / "settings.json"});
}

TEST(LegacyCleanup, WithNothingLeftOverTheOnlyLineSaysSoAndNoFolderIsCreated) {
  // Both an empty data folder and a missing one must give the same single DEBUG line.
  for (const bool exists : {true, false}) {
    SCOPED_TRACE(exists ? "empty data folder" : "no data folder");
    TempDir dir;
    const fs::path data = dir.path() / "VYK Zelt";
    if (exists) fs::create_directory(data);
    LogCapture log;
    FakeProcesses processes;
    // Neither entry is asked to stop: Xorg has no miner's name, and xmrig.exe lies outside this
    // data folder.
    processes.listed = {{50, "/usr/lib/xorg/Xorg", 1000}, {51, "/opt/miners/xmrig.exe", 1000}};

    const auto counts = run_legacy_cleanup(processes, data);

    EXPECT_EQ(counts.stopped + counts.removed, 0u);
    EXPECT_TRUE(processes.asked.empty());
    EXPECT_EQ(log.entries(), (std::vector<LogLine>{{"DEBUG", kNothingLeft}}));
    // The clean-up must not create the data folder when it was absent.
    EXPECT_EQ(fs::exists(data), exists);
  }
}

TEST(LegacyCleanup, LeavesLookalikesAlone) {
  TempDir dir;
  const fs::path data = dir.path() / "VYK Zelt";
  // Each entry below shares a name with a legacy item but differs in kind, name or case, so none
  // may be removed.
  dir.write("VYK Zelt/miner", "a file, not the folder");
  dir.write("VYK Zelt/earnings.json/2024.json", "{}");  // a folder with the file's name
  dir.write("VYK Zelt/miner.old/xmrig.exe", "x");
  dir.write("VYK Zelt/Defender-Consent.ok", "");
  // A dangling link is kept; in the test below, a link at earnings.json to a regular file is
  // removed.
  fs::create_symlink(dir.path() / "nowhere", data / "kawpow-dag-too-big");  // a link that leads nowhere
  LogCapture log;
  FakeProcesses processes;

  const auto counts = run_legacy_cleanup(processes, data);

  EXPECT_EQ(counts.removed, 0u);
  EXPECT_EQ(log.entries(), (std::vector<LogLine>{{"DEBUG", kNothingLeft}}));
  EXPECT_TRUE(fs::is_regular_file(data / "miner"));
  EXPECT_TRUE(fs::is_regular_file(data / "earnings.json" / "2024.json"));
  EXPECT_TRUE(fs::is_regular_file(data / "miner.old" / "xmrig.exe"));
  EXPECT_TRUE(fs::is_regular_file(data / "Defender-Consent.ok"));
  EXPECT_TRUE(is_link(data / "kawpow-dag-too-big"));
}

TEST(LegacyCleanup, LinksAreDeletedAsEntriesAndNeverFollowed) {
  TempDir dir;
  const Outside outside(dir);
  const fs::path data = dir.path() / "VYK Zelt";
  dir.write("VYK Zelt/miner/xmrig.exe", "x");
  fs::create_directory_symlink(outside.root, data / "miner" / "escape");
  fs::create_directories(data / "miner" / "deeper");
  fs::create_directory_symlink(outside.root / "inner", data / "miner" / "deeper" / "escape");
  fs::create_symlink(outside.root / "keep.txt", data / "miner" / "file-link");
  fs::create_symlink(outside.root / "earnings.json", data / "earnings.json");  // a link to a regular file
  LogCapture log;

  // Two items: the miner folder, counted as one however many entries it held, and the
  // earnings.json link.
  EXPECT_EQ(remove_legacy_items(data), 2u);

  EXPECT_TRUE(outside.untouched());
  EXPECT_FALSE(fs::exists(fs::symlink_status(data / "miner")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(data / "earnings.json")));
  EXPECT_EQ(log.count("INFO", "removed the miner folder at " + (data / "miner").string()), 1);
}

TEST(LegacyCleanup, AMinerFolderThatIsALinkIsDeletedAsALinkNeverWalked) {
  struct Case {
    const char* name;
    bool locked;  // the data folder refuses deletions, so the link cannot go either
  };
  // The same link is used in both cases; only whether the data folder allows deletions changes.
  for (const Case c : {Case{"writable data folder", false}, Case{"read-only data folder", true}}) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const Outside outside(dir);
    const fs::path data = dir.path() / "VYK Zelt";
    dir.write("VYK Zelt/defender-declined.ok", "");
    fs::create_directory_symlink(outside.root, data / "miner");
    // Without write permission on the data folder, none of its entries can be unlinked.
    if (c.locked) fs::permissions(data, fs::perms::owner_read | fs::perms::owner_exec);
    LogCapture log;

    // 99 shows that the body really assigned the result.
    std::uint64_t removed = 99;
    ASSERT_TRUE(testing::run_without_override_rights([&] { removed = remove_legacy_items(data); }));

    EXPECT_TRUE(outside.untouched());
    const std::string miner = (data / "miner").string();
    const std::string marker = (data / "defender-declined.ok").string();
    // Both removals fail. The link gets the retry WARN and the marker gets a WARN with the
    // system's error text.
    if (c.locked) {
      EXPECT_EQ(removed, 0u);
      EXPECT_TRUE(is_link(data / "miner"));
      EXPECT_EQ(log.entries(), (std::vector<LogLine>{
                                   {"WARN", "could not fully remove " + miner + " — will try again next launch"},
                                   {"WARN", "could not remove " + marker + ": Permission denied"},
                               }));
    } else {
      // The link and the marker.
      EXPECT_EQ(removed, 2u);
      EXPECT_FALSE(fs::exists(fs::symlink_status(data / "miner")));
      EXPECT_EQ(log.entries(), (std::vector<LogLine>{{"INFO", "removed the miner folder at " + miner}}));
    }
  }
}

TEST(LegacyCleanup, RemovesWhatItCanOfAPartlyLockedMinerFolderAndSaysWhatStayed) {
  TempDir dir;
  const fs::path data = dir.path() / "VYK Zelt";
  const fs::path miner = data / "miner";
  dir.write("VYK Zelt/miner/a/b/c/blocks.bin", "x");
  dir.write("VYK Zelt/miner/xmrig.exe", "x");
  dir.write("VYK Zelt/miner/locked/keep.bin", "x");
  dir.write("VYK Zelt/miner/sealed/keep.bin", "x");
  // Readable and enterable but not writable: keep.bin is listed but cannot be deleted, so `locked`
  // stays non-empty.
  fs::permissions(miner / "locked", fs::perms::owner_read | fs::perms::owner_exec);
  // No permissions at all: `sealed` cannot even be listed, so it is left with its file inside.
  fs::permissions(miner / "sealed", fs::perms::none);
  LogCapture log;
  FakeProcesses processes;

  LegacyCleanupCounts counts{99, 99};
  ASSERT_TRUE(testing::run_without_override_rights([&] { counts = run_legacy_cleanup(processes, data); }));

  // Nothing counts as removed because the miner folder itself stays, although a/b/c and xmrig.exe
  // were deleted.
  EXPECT_EQ(counts.removed, 0u);
  EXPECT_FALSE(fs::exists(miner / "a"));
  EXPECT_FALSE(fs::exists(miner / "xmrig.exe"));
  EXPECT_TRUE(fs::is_regular_file(miner / "locked" / "keep.bin"));
  // Entries come in the folder's own order; the lines are compared as a set.
  auto entries = log.entries();
  // Three DEBUG lines for what stayed, then the retry WARN, then the nothing-left DEBUG line.
  ASSERT_EQ(entries.size(), 5u);
  EXPECT_EQ(entries[3],
            (LogLine{"WARN", "could not fully remove " + miner.string() + " — will try again next launch"}));
  EXPECT_EQ(entries[4], (LogLine{"DEBUG", kNothingLeft}));
  const auto debug_lines = log.messages("DEBUG");
  // end() - 1 drops kNothingLeft, the last DEBUG line, leaving the three per-entry lines, whose
  // order follows the folder.
  const std::set<std::string> debug(debug_lines.begin(), debug_lines.end() - 1);
  EXPECT_EQ(debug, (std::set<std::string>{"could not remove " + (miner / "locked" / "keep.bin").string(),
                                          "could not remove " + (miner / "locked").string(),
                                          "could not remove " + (miner / "sealed").string()}));
}

// A tree far deeper than any path may be long is removed whole: the walk
// neither recurses nor holds a descriptor or a path per level. (Its cost at
// 8,000 levels is measured by bench/app/cleanup_depth_bench.)
TEST(LegacyCleanup, RemovesAMinerTreeDeeperThanAnyPath) {
  TempDir dir;
  const fs::path data = dir.path() / "VYK Zelt";
  dir.write("VYK Zelt/miner/top.bin", "x");
  // Levels are created relative to an open descriptor, so no full path is ever built and the
  // path-length limit never applies.
  int fd = ::open((data / "miner").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  // Names alternate between "deeper" and "d"; every 500th level also gets a file, so five levels
  // hold more than a folder.
  for (int level = 0; level < 2500 && fd >= 0; ++level) {
    const std::string name = level % 2 ? "d" : "deeper";
    ASSERT_EQ(::mkdirat(fd, name.c_str(), 0700), 0);
    if (level % 500 == 0) ::close(::openat(fd, "f.bin", O_CREAT | O_WRONLY | O_CLOEXEC, 0600));
    // The next level is opened before the current descriptor is closed, so at most two are open at
    // once.
    const int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(fd);
    fd = next;
  }
  ASSERT_GE(fd, 0);
  ::close(fd);
  LogCapture log;

  // The whole tree counts as one item, the miner folder.
  EXPECT_EQ(remove_legacy_items(data), 1u);

  EXPECT_FALSE(fs::exists(data / "miner"));
  EXPECT_EQ(log.entries(),
            (std::vector<LogLine>{{"INFO", "removed the miner folder at " + (data / "miner").string()}}));
}

// Runs `body` in a child process with a mount namespace of its own (and a
// user namespace, so no privilege is needed); its exit code is the verdict.
// 77: namespaces are not available here.
int in_private_mounts(const std::function<int()>& body) {
  // The ids are read before unshare, because the maps written below need the ids as seen from
  // outside the new user namespace.
  const uid_t user = ::getuid();
  const gid_t group = ::getgid();
  const pid_t child = ::fork();
  if (child == 0) {
    // 77 tells the caller to skip rather than fail.
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) ::_exit(77);
    const auto write = [](const char* path, const std::string& text) {
      const int file = ::open(path, O_WRONLY | O_CLOEXEC);
      const bool ok = file >= 0 && ::write(file, text.data(), text.size()) == static_cast<ssize_t>(text.size());
      if (file >= 0) ::close(file);
      return ok;
    };
    // Each map sends the user's own id to itself. Linux requires setgroups to be denied before an
    // unprivileged process writes gid_map. MS_PRIVATE keeps the test's mounts from propagating out
    // of the namespace.
    if (!write("/proc/self/uid_map", fmt::format("{0} {0} 1", user)) || !write("/proc/self/setgroups", "deny") ||
        !write("/proc/self/gid_map", fmt::format("{0} {0} 1", group)) ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      ::_exit(77);
    }
    ::_exit(body());
  }
  // -1 when fork or waitpid fails or the child did not exit normally, for example when it was
  // killed by a signal.
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// Mounts a file system at miner/deeper/{name} and runs the clean-up over it.
void expect_mount_left_alone(const std::string& name, const std::string& logged) {
  TempDir dir;
  const fs::path data = dir.path() / "VYK Zelt";
  const fs::path mounted = data / "miner" / "deeper" / name;
  // The path as it appears in the log, with control characters escaped.
  const fs::path shown = data / "miner" / "deeper" / logged;
  dir.write("VYK Zelt/miner/xmrig.exe", "x");
  dir.write("VYK Zelt/miner/deeper/pool.json", "{}");
  fs::create_directories(mounted);
  const int verdict = in_private_mounts([&] {
    // A 1 MiB tmpfs inside the miner folder; if mounting fails here, the test is skipped.
    if (::mount("vyk-test", mounted.c_str(), "tmpfs", 0, "size=1m") != 0) return 77;
    if (!std::ofstream(mounted / "keep.bin").put('x')) return 10;
    LogCapture log;
    // The miner folder cannot go while the mount stays, so nothing counts as removed.
    if (remove_legacy_items(data) != 0) return 11;
    if (!fs::is_regular_file(mounted / "keep.bin")) return 12;
    if (fs::exists(data / "miner" / "xmrig.exe") || fs::exists(data / "miner" / "deeper" / "pool.json")) return 13;
    // The parent of the mount point stays because the mount point is still in it. That keeps the
    // miner folder too, which yields the retry WARN.
    const std::vector<LogLine> expected = {
        {"WARN", "left " + shown.string() + " alone: another file system is mounted there"},
        {"DEBUG", "could not remove " + mounted.parent_path().string()},
        {"WARN", "could not fully remove " + (data / "miner").string() + " — will try again next launch"}};
    if (log.entries() == expected) return 0;
    // The child's log lines go to stderr, since only its exit code reaches the parent.
    for (const auto& line : log.lines()) std::fputs(line.c_str(), stderr);
    return 14;
  });
  if (verdict == 77) GTEST_SKIP() << "no private mount namespace here";
  EXPECT_EQ(verdict, 0) << "10: no file on the mount, 11: counted as removed, 12: the mount's file deleted, "
                           "13: the rest was kept, 14: other log lines";
}

// Another file system mounted inside the miner folder (a FUSE or bind mount
// needs no privilege for one's own folders) is neither entered nor emptied:
// one WARN names it (its parent folder stays too), and the rest goes. A
// mount point named to forge a log line (a line feed, then ESC) is named in
// one line, escaped.
TEST(LegacyCleanup, NeverCrossesIntoAnotherFileSystem) {
  struct Case {
    std::string name;
    std::string logged;  // the name as the log line shows it
  };
  // The second name holds a line feed and an ESC byte; the log must show them as \n and \x{1b} on
  // one line.
  const Case cases[] = {
      {"mnt", "mnt"},
      {"mnt\n2026-12-14T06:00:00.000000Z  INFO forged\x1b[2J",
       "mnt\\n2026-12-14T06:00:00.000000Z  INFO forged\\x{1b}[2J"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.logged);
    expect_mount_left_alone(c.name, c.logged);
  }
}

// A thread that cannot be started costs this launch its clean-up, with one
// WARN saying so; start-up goes on.
TEST(LegacyCleanup, AFailedThreadStartIsLogged) {
  LogCapture log;
  // The factory throws what a failed thread start throws; its what() reads "thread: " plus the
  // system's message.
  start_legacy_cleanup([](std::string, std::string_view, std::string_view, std::function<void()>) -> std::thread {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again), "thread");
  });
  // The WARN wraps that text in parentheses, so its start and end are checked while the system's
  // wording in between may vary.
  const auto warnings = log.messages("WARN");
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_TRUE(warnings[0].starts_with("could not start the legacy clean-up (thread: ")) << warnings[0];
  EXPECT_TRUE(warnings[0].ends_with("); it is tried again at the next start")) << warnings[0];
}

TEST(LegacyCleanup, DoesNothingInADataFolderGivenAsARelativePath) {
  TempDir dir;
  dir.write("VYK Zelt/miner/xmrig.exe", "x");
  dir.write("VYK Zelt/earnings.json", "{}");
  const fs::path before = fs::current_path();
  // From the parent folder the relative path does name a real data folder, so nothing being
  // removed comes from refusing relative paths, not from the folder being absent.
  fs::current_path(dir.path());
  LogCapture log;

  const auto removed = remove_legacy_items(fs::path("VYK Zelt"));

  // The working directory is restored before the checks and before TempDir deletes the folder.
  fs::current_path(before);
  EXPECT_EQ(removed, 0u);
  EXPECT_TRUE(fs::is_regular_file(dir.path() / "VYK Zelt" / "miner" / "xmrig.exe"));
  EXPECT_TRUE(fs::is_regular_file(dir.path() / "VYK Zelt" / "earnings.json"));
}

}  // namespace
}  // namespace vyk::app
