#include "config/service_config.hpp"

#include "config/program_variables.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "build_settings.hpp"
#include "config_support.hpp"
#include "support/temp_dir.hpp"

namespace vyk::config {
namespace {

using testing::env;
using testing::ScopedEnv;
using testing::ScopedWorkingDir;
using vyk::testing::TempDir;

// A tree with ".env.local" and ".env" at its top, the working folder two
// levels below, and the data folder inside the tree.
class ServiceConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    environment_.watch({"ORVAN_BASE_URL", "VYK_ZELT_API_KEY", "VYK_PING_TARGET", "VYK_DEVTOOLS",
                        "VYK_UPDATE_INTERVAL_SECS", "VYK_LOG"});
    environment_.unset("ORVAN_BASE_URL");
    environment_.unset("VYK_ZELT_API_KEY");
    environment_.set("XDG_DATA_HOME", (tree_.path() / "data").string());
    std::filesystem::create_directories(work_);
  }

  ServiceConfig load(const std::string& env_local, const std::string& env) {
    clear_file_values();
    private_to_owner(tree_.write(".env.local", env_local));
    private_to_owner(tree_.write(".env", env));
    for (auto folder = work_; folder != tree_.path(); folder = folder.parent_path()) private_to_owner(folder);
    ScopedWorkingDir in(work_);
    testing::CapturedLog quiet;
    return load_service_config();
  }

  void TearDown() override { clear_file_values(); }

  // Whatever the umask: only such files and folders are read.
  static void private_to_owner(const std::filesystem::path& path) {
    using std::filesystem::perms;
    std::filesystem::permissions(path, perms::group_write | perms::others_write, std::filesystem::perm_options::remove);
  }

  TempDir tree_;
  std::filesystem::path work_ = tree_.path() / "one" / "two";
  ScopedEnv environment_;
};

TEST_F(ServiceConfigTest, EnvironmentWinsOverEnvLocalOverEnvOverBuiltIn) {
  environment_.set("VYK_PING_TARGET", "process");
  environment_.unset("VYK_DEVTOOLS");
  environment_.unset("VYK_UPDATE_INTERVAL_SECS");
  environment_.unset("VYK_LOG");

  auto config =
      load("VYK_PING_TARGET=local\nVYK_DEVTOOLS=local\nORVAN_BASE_URL=http://127.0.0.1:9/local\n",
           "VYK_PING_TARGET=env\nVYK_DEVTOOLS=env\nVYK_UPDATE_INTERVAL_SECS=env\nORVAN_BASE_URL=http://127.0.0.1:9/"
           "env\nVYK_ZELT_API_KEY=from_env_file\n");

  EXPECT_EQ(program_variable("VYK_PING_TARGET"), "process");
  EXPECT_EQ(program_variable("VYK_DEVTOOLS"), "local");
  EXPECT_EQ(program_variable("VYK_UPDATE_INTERVAL_SECS"), "env");
  EXPECT_EQ(program_variable("VYK_LOG"), std::nullopt);
  EXPECT_EQ(env("VYK_DEVTOOLS"), std::nullopt) << "never exported to child processes";
  EXPECT_EQ(config.base_url, "http://127.0.0.1:9/local");
  EXPECT_EQ(config.api_key, "from_env_file");
}

TEST_F(ServiceConfigTest, WithoutAnyValueTheBuiltInsApply) {
  auto config = load("# nothing here\n", "");
  EXPECT_EQ(config.base_url, build::service_url);
  EXPECT_EQ(config.api_key, build::builtin_api_key);
  EXPECT_EQ(config.api_key.size(), 43u);
}

TEST_F(ServiceConfigTest, EmptyBaseUrlStaysEmptyAndEmptyKeyGivesTheBuiltIn) {
  environment_.set("ORVAN_BASE_URL", "");
  environment_.set("VYK_ZELT_API_KEY", "");
  auto config = load("", "ORVAN_BASE_URL=http://127.0.0.1:9\nVYK_ZELT_API_KEY=from_env_file\n");
  EXPECT_EQ(config.base_url, "");
  EXPECT_EQ(config.api_key, build::builtin_api_key);
}

TEST_F(ServiceConfigTest, BaseUrlIsKeptExactlyTrailingSlashIncluded) {
  environment_.set("ORVAN_BASE_URL", "http://127.0.0.1:9/ ");
  EXPECT_EQ(load("", "").base_url, "http://127.0.0.1:9/ ");
  environment_.set("ORVAN_BASE_URL", "http://127.0.0.1:9//");
  EXPECT_EQ(load("", "").base_url, "http://127.0.0.1:9//");
}

TEST_F(ServiceConfigTest, ValuesThatAreNotUtf8FallBackToTheBuiltIns) {
  environment_.set("ORVAN_BASE_URL", "http://\xff");
  environment_.set("VYK_ZELT_API_KEY", "key\xfe");
  auto config = load("", "");
  EXPECT_EQ(config.base_url, build::service_url);
  EXPECT_EQ(config.api_key, build::builtin_api_key);
}

TEST_F(ServiceConfigTest, MalformedEnvFileIsIgnoredWholeAndTheOtherStillApplies) {
  auto config = load("ORVAN_BASE_URL=http://127.0.0.1:9/half\nthis is not a definition\n",
                     "ORVAN_BASE_URL=http://127.0.0.1:9/env\n");
  EXPECT_EQ(config.base_url, "http://127.0.0.1:9/env");
}

TEST_F(ServiceConfigTest, TheRigIdComesFromTheDataFolder) {
  tree_.write("data/VYK Zelt/rig_id.txt", "rig-from-file");
  EXPECT_EQ(load("", "").rig_id, "rig-from-file");
}

TEST(ServiceConfigCell, RefusesReadsBeforeInitAndLoadsOnlyOnce) {
  ServiceConfigCell cell;
  try {
    cell.get();
    FAIL() << "get() before init() must throw";
  } catch (const std::logic_error& error) {
    EXPECT_STREQ(error.what(), "config not initialized — call init() first");
  }

  std::atomic<int> loads{0};
  auto loader = [&] {
    ++loads;
    return ServiceConfig{"http://127.0.0.1:9", "rig-1", "key"};
  };
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) threads.emplace_back([&] { cell.init(loader); });
  for (auto& thread : threads) thread.join();
  cell.init([] { return ServiceConfig{"other", "other", "other"}; });

  EXPECT_EQ(loads.load(), 1);
  EXPECT_EQ(cell.get().rig_id, "rig-1");
  EXPECT_EQ(cell.get().base_url, "http://127.0.0.1:9");
}

}  // namespace
}  // namespace vyk::config
