#include "config/data_dir.hpp"

#include <gtest/gtest.h>

#include "config_support.hpp"
#include "support/temp_dir.hpp"

namespace vyk::config {
namespace {

using testing::ScopedEnv;
using vyk::testing::TempDir;
namespace fs = std::filesystem;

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
