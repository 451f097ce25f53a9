#include "config/data_dir.hpp"

#include <gtest/gtest.h>

#include "config_support.hpp"
#include "support/temp_dir.hpp"

namespace vyk::config {
namespace {

using testing::env;
using testing::ScopedEnv;
using vyk::testing::TempDir;
namespace fs = std::filesystem;

#ifdef _WIN32
// The user's local application data known folder, which the environment
// does not move; the system names it in LOCALAPPDATA too.
TEST(DataDir, IsInTheLocalApplicationDataFolder) {
  const auto local = env("LOCALAPPDATA");
  ASSERT_TRUE(local);
  EXPECT_EQ(data_dir(), fs::path(*local) / "VYK Zelt");
}
#else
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
#endif

}  // namespace
}  // namespace vyk::config
