#include "app/legacy_miner_rule.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace vyk::app {
namespace {

constexpr ProcessOwner kSelf{4242, 1000};

TEST(LegacyMinerRule, QualifiesOnlyAKnownMinerInAFolderOfTheProduct) {
  struct Case {
    const char* executable;  // nullptr: could not be read
    std::uint32_t pid;
    std::optional<std::string> expected;
  };
  const std::vector<Case> cases = {
      // Names and folders compared in any case.
      {"/home/ana/.local/share/VYK Zelt/miner/XMRig.exe", 10, "xmrig.exe"},
      {"/opt/VYK-ZELT/bin/Rigel.EXE", 11, "rigel.exe"},
      {"/srv/vyk zelt/lolMiner.exe", 12, "lolminer.exe"},
      {"/srv/Vyk-Zelt/excavator.exe", 13, "excavator.exe"},
      {"/srv/vyk-zelt/TeamRedMiner.exe", 14, "teamredminer.exe"},
      {"/srv/vyk-zelt/SRBMiner-Multi.exe", 15, "srbminer-multi.exe"},
      {"/home/ana/VYK Zelt/a/b/c/xmrig.exe", 16, "xmrig.exe"},  // the word anywhere in the folder path
      // Folders that are not the product's.
      {"/opt/miners/xmrig.exe", 20, std::nullopt},
      {"/srv/vykzelt/xmrig.exe", 21, std::nullopt},
      {"/srv/vyk_zelt/xmrig.exe", 22, std::nullopt},
      {"/srv/vyk zelt-xmrig.exe", 23, std::nullopt},  // the words only in the file's own name
      {"xmrig.exe", 24, std::nullopt},                // no folder at all
      // Names that only look like a miner's.
      {"/srv/VYK Zelt/miner/xmrig", 30, std::nullopt},
      {"/srv/VYK Zelt/miner/xmrig64.exe", 31, std::nullopt},
      {"/srv/VYK Zelt/miner/xmrig.exe.old", 32, std::nullopt},
      {"/srv/VYK Zelt/miner/teamredminer.ex", 33, std::nullopt},  // the 15-byte short command name
      {"/srv/VYK Zelt/miner/ xmrig.exe", 34, std::nullopt},
      {"/srv/VYK Zelt/miner/xmrig.exe/", 35, std::nullopt},
      // This program, and a process whose executable cannot be read.
      {"/srv/VYK Zelt/miner/xmrig.exe", kSelf.pid, std::nullopt},
      {nullptr, 40, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.executable ? c.executable : "(unreadable)");
    platform::RunningProcess process{c.pid, c.executable ? std::optional<std::string>(c.executable) : std::nullopt,
                                     kSelf.user};
    EXPECT_EQ(legacy_miner_name(process, kSelf), c.expected);
  }
}

// Only the running user's processes are ever stopped, also when the program
// runs as root: another user's miner, or one whose user is unknown, stays.
TEST(LegacyMinerRule, LeavesOtherUsersProcessesAlone) {
  const std::string miner = "/home/ana/.local/share/VYK Zelt/miner/xmrig.exe";
  const std::vector<std::pair<std::optional<std::uint32_t>, bool>> cases = {
      {kSelf.user, true}, {0u, false}, {kSelf.user + 1, false}, {std::nullopt, false}};
  for (const auto& [user, stopped] : cases) {
    EXPECT_EQ(legacy_miner_name({10, miner, user}, kSelf).has_value(), stopped) << user.value_or(-1);
  }
  EXPECT_EQ(legacy_miner_name({10, miner, 0u}, {4242, 0}), "xmrig.exe") << "root's own miner";
}

}  // namespace
}  // namespace vyk::app
