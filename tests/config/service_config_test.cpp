/*
 * Tests load_program_config and load_updater_config, which gather settings from the process
 * environment, from .env.local and .env found above the working folder, and from built-in values,
 * with the environment winning over .env.local, .env.local over .env and .env over the built-ins.
 * The fixture writes both files at the top of a temporary tree, takes write access from group and
 * others on them and on the folders on the way, switches into a working folder two levels down and
 * points XDG_DATA_HOME into the tree. Each load clears the stored file values first, and ScopedEnv
 * restores the watched variables afterwards.
 */
#include "config/program_config.hpp"

#include "config/program_variables.hpp"

#include <gtest/gtest.h>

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
    // Watched variables are restored when the fixture ends. The two service variables are unset so
    // that only the files or the built-ins supply them.
    environment_.watch({"ORVAN_BASE_URL", "VYK_ZELT_API_KEY", "VYK_PING_TARGET", "VYK_DEVTOOLS",
                        "VYK_UPDATE_INTERVAL_SECS", "VYK_LOG"});
    environment_.unset("ORVAN_BASE_URL");
    environment_.unset("VYK_ZELT_API_KEY");
    environment_.set("XDG_DATA_HOME", (tree_.path() / "data").string());
    std::filesystem::create_directories(work_);
  }

  ServiceConfig load(const std::string& env_local, const std::string& env) {
    return load_program(env_local, env).service;
  }

  ProgramConfig load_program(const std::string& env_local, const std::string& env) {
    // Clearing first keeps values from an earlier load in the same test from lingering.
    clear_file_values();
    private_to_owner(tree_.write(".env.local", env_local));
    private_to_owner(tree_.write(".env", env));
    // The loop stops before tree_.path() itself, so only one/two and one lose group and others
    // write.
    for (auto folder = work_; folder != tree_.path(); folder = folder.parent_path()) private_to_owner(folder);
    // The working folder is switched only for this call, and CapturedLog takes the load's log
    // lines.
    ScopedWorkingDir in(work_);
    testing::CapturedLog quiet;
    return load_program_config();
  }

  void TearDown() override { clear_file_values(); }

  // Whatever the umask: only such files and folders are read.
  static void private_to_owner(const std::filesystem::path& path) {
    using std::filesystem::perms;
    // Removes only these two bits and leaves the others as they are.
    std::filesystem::permissions(path, perms::group_write | perms::others_write, std::filesystem::perm_options::remove);
  }

  TempDir tree_;
  // Declared after tree_, so tree_ is built first and its path already exists when this
  // initializer runs.
  std::filesystem::path work_ = tree_.path() / "one" / "two";
  ScopedEnv environment_;
};

TEST_F(ServiceConfigTest, EnvironmentWinsOverEnvLocalOverEnvOverBuiltIn) {
  environment_.set("VYK_PING_TARGET", "process");
  environment_.unset("VYK_DEVTOOLS");
  environment_.unset("VYK_UPDATE_INTERVAL_SECS");
  environment_.unset("VYK_LOG");

  // Each source defines some keys, so precedence shows per key. The process value beats both files
  // for PING_TARGET, and .env.local beats .env for DEVTOOLS and the base url. The interval and the
  // api key come from .env alone, and VYK_LOG, defined nowhere, stays unset.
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
  // The built-in key is 43 characters long.
  EXPECT_EQ(config.api_key.size(), 43u);
}

TEST_F(ServiceConfigTest, EmptyBaseUrlStaysEmptyAndEmptyKeyGivesTheBuiltIn) {
  environment_.set("ORVAN_BASE_URL", "");
  environment_.set("VYK_ZELT_API_KEY", "");
  // The empty environment values beat the .env values. An empty base url is kept as empty, but an
  // empty key falls through to the built-in, not to the file.
  auto config = load("", "ORVAN_BASE_URL=http://127.0.0.1:9\nVYK_ZELT_API_KEY=from_env_file\n");
  EXPECT_EQ(config.base_url, "");
  EXPECT_EQ(config.api_key, build::builtin_api_key);
}

TEST_F(ServiceConfigTest, BaseUrlIsKeptExactlyTrailingSlashIncluded) {
  // No trimming or slash cleanup: a trailing space and a doubled slash are both kept.
  environment_.set("ORVAN_BASE_URL", "http://127.0.0.1:9/ ");
  EXPECT_EQ(load("", "").base_url, "http://127.0.0.1:9/ ");
  environment_.set("ORVAN_BASE_URL", "http://127.0.0.1:9//");
  EXPECT_EQ(load("", "").base_url, "http://127.0.0.1:9//");
}

TEST_F(ServiceConfigTest, ValuesThatAreNotUtf8FallBackToTheBuiltIns) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows keeps the environment in UTF-16: a value that is not UTF-8 cannot be set";
#endif
  environment_.set("ORVAN_BASE_URL", "http://\xff");
  environment_.set("VYK_ZELT_API_KEY", "key\xfe");
  auto config = load("", "");
  EXPECT_EQ(config.base_url, build::service_url);
  EXPECT_EQ(config.api_key, build::builtin_api_key);
}

TEST_F(ServiceConfigTest, MalformedEnvFileIsIgnoredWholeAndTheOtherStillApplies) {
  // .env.local is rejected whole for its bad line, so its first line is ignored and the .env value
  // applies.
  auto config = load("ORVAN_BASE_URL=http://127.0.0.1:9/half\nthis is not a definition\n",
                     "ORVAN_BASE_URL=http://127.0.0.1:9/env\n");
  EXPECT_EQ(config.base_url, "http://127.0.0.1:9/env");
}

TEST_F(ServiceConfigTest, TheRigIdComesFromTheDataFolder) {
#ifdef _WIN32
  GTEST_SKIP()
      << "the data folder is the local application data known folder, which the environment does not move into "
         "the test's tree";
#endif
  // XDG_DATA_HOME points at tree/data, so the id is read from the "VYK Zelt" folder there.
  tree_.write("data/VYK Zelt/rig_id.txt", "rig-from-file");
  EXPECT_EQ(load("", "").rig_id, "rig-from-file");
}

// What the rest of the program reads comes from the environment files as
// the service's values do, and the test build's durations only when valid.
TEST_F(ServiceConfigTest, TheProgramsOtherValuesAreReadOnceWithTheService) {
  environment_.unset("VYK_PING_TARGET");
  // The byte that is not UTF-8 makes devtools nullopt, and "12ms" is not a plain number, so the
  // heartbeat keeps its 60-second default.
  environment_.set("VYK_DEVTOOLS", "on\xff");
  environment_.set("VYK_TEST_HTTP_DEADLINE_MS", "250");
  environment_.set("VYK_TEST_HEARTBEAT_PERIOD_MS", "12ms");

  const ProgramConfig config = load_program("VYK_PING_TARGET=10.0.0.7\nVYK_UPDATE_INTERVAL_SECS=90\n",
                                            "ORVAN_BASE_URL=http://127.0.0.1:9/env\n");

  EXPECT_EQ(config.service.base_url, "http://127.0.0.1:9/env");
  EXPECT_EQ(config.ping_target, "10.0.0.7");
  EXPECT_EQ(config.update_interval_secs, "90");
#ifndef _WIN32
  // Windows keeps the environment in UTF-16: there the value is valid.
  EXPECT_EQ(config.devtools, std::nullopt) << "a value that is not UTF-8 is not used";
#endif
  EXPECT_EQ(config.http_deadline, std::chrono::milliseconds(250));
  EXPECT_EQ(config.heartbeat_period, std::chrono::seconds(60)) << "an invalid duration keeps the default";
}

// The updater's settings are read alone for its probe, which must leave
// the data folder alone; the program takes them with the rest.
TEST_F(ServiceConfigTest, TheUpdatersSettingsAreReadWithoutTheDataFolder) {
  // An empty endpoint keeps the built-in one, and a zero ceiling gives nullopt.
  environment_.set("VYK_TEST_UPDATE_ENDPOINT", "");
  environment_.set("VYK_TEST_UPDATE_PUBKEY", "RWQtest");
  environment_.set("VYK_TEST_DOWNLOAD_STALL_RATE", "2048");
  environment_.set("VYK_TEST_UPDATE_CONFIRM_MS", "1500");
  environment_.set("VYK_TEST_DOWNLOAD_CEILING_MS", "0");
  environment_.set("VYK_TEST_START_URL", "http://127.0.0.1:9/foreign.html");
  environment_.unset("VYK_TEST_PAGE_SCRIPT");

  const UpdaterConfig updater = load_updater_config();
  EXPECT_EQ(updater.endpoint, build::update_endpoint) << "an empty value keeps the built-in endpoint";
  EXPECT_EQ(updater.public_key, "RWQtest");
  EXPECT_EQ(updater.download_stall_bytes_per_sec, 2048u);
  EXPECT_EQ(updater.start_confirm_deadline, std::chrono::milliseconds(1500));
  EXPECT_EQ(updater.download_ceiling, std::nullopt) << "0 is no duration";
  // Reading the updater settings alone creates no data folder.
  EXPECT_FALSE(std::filesystem::exists(tree_.path() / "data")) << "no data folder, no rig id";

  // A full load takes the same updater values, and an unset page script becomes an empty string.
  const ProgramConfig config = load_program("", "");
  EXPECT_EQ(config.updater.public_key, "RWQtest");
  EXPECT_EQ(config.test_start_url, "http://127.0.0.1:9/foreign.html");
  EXPECT_EQ(config.test_page_script, "");
}

}  // namespace
}  // namespace vyk::config
