#include "config/data_dir.hpp"

#include <gtest/gtest.h>

#include "config_support.hpp"
#include "support/temp_dir.hpp"

namespace vyk::config {
namespace {

using testing::ScopedEnv;
using vyk::testing::TempDir;
namespace fs = std::filesystem;

TEST(DataDir, ResolutionOrderTable) {
  using O = std::optional<std::string_view>;
  struct Case {
    O xdg, home, account;
    fs::path expected;
  };
  const std::vector<Case> cases = {
      {"/x/data", "/home/r", "/home/a", "/x/data/VYK Zelt"},
      {"", "/home/r", "/home/a", "/home/r/.local/share/VYK Zelt"},
      {"relative/data", "/home/r", "/home/a", "/home/r/.local/share/VYK Zelt"},
      {std::nullopt, "/home/r", "/home/a", "/home/r/.local/share/VYK Zelt"},
      {std::nullopt, std::nullopt, "/home/a", "/home/a/.local/share/VYK Zelt"},
      {std::nullopt, "", "/home/a", "/home/a/.local/share/VYK Zelt"},
      {std::nullopt, std::nullopt, std::nullopt, "./VYK Zelt"},
      {"", "", "", "./VYK Zelt"},
  };
  for (const auto& c : cases) EXPECT_EQ(data_dir_from(c.xdg, c.home, c.account), c.expected);
}

TEST(DataDir, FollowsTheEnvironmentOnEveryCallAndCreatesNothing) {
  TempDir dir;
  ScopedEnv environment;
  environment.set("HOME", (dir.path() / "home").string());

  environment.set("XDG_DATA_HOME", (dir.path() / "xdg").string());
  EXPECT_EQ(data_dir(), dir.path() / "xdg" / "VYK Zelt");

  environment.unset("XDG_DATA_HOME");
  EXPECT_EQ(data_dir(), dir.path() / "home" / ".local" / "share" / "VYK Zelt");

  EXPECT_TRUE(fs::is_empty(dir.path()));
}

}  // namespace
}  // namespace vyk::config
