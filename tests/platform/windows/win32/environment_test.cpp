/*
 * Runs the Windows environment lookup, process start and application user model id against the
 * live system.
 */
#include "platform/environment.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/process.hpp"
#include "platform/windows/win32/app_user_model_id.hpp"
#include "platform/windows/win32/wide.hpp"
#include "win32_temp_dir.hpp"

namespace vyk::platform {
namespace {

TEST(Win32Environment, AnEmptyValueIsKeptApartFromAnUnsetOne) {
  // The process id in the name keeps test processes running at the same time from sharing the
  // variable.
  const std::string name = "VYK_TEST_ENV_" + std::to_string(::GetCurrentProcessId());
  EXPECT_EQ(environment_variable(name.c_str()), std::nullopt);
  // An empty string, unlike a null value, sets the variable instead of deleting it.
  ASSERT_TRUE(::SetEnvironmentVariableW(win32::widen(name).c_str(), L""));
  EXPECT_EQ(environment_variable(name.c_str()), std::string());

  const std::string wide_name = name + "_UNICODE";
  ASSERT_TRUE(::SetEnvironmentVariableW(win32::widen(wide_name).c_str(), L"Z\u00fcrich \u2713"));
  // The UTF-16 value comes back as UTF-8.
  EXPECT_EQ(environment_variable(wide_name.c_str()), "Zürich ✓");
}

TEST(Win32Process, AMissingProgramIsNotStarted) {
  ProcessOptions options;
  // The search is confined to this one folder, so the tool cannot be found.
  options.search_path = "C:\\vyk-no-such-folder";
  const auto run = run_process({"vyk-no-such-tool"}, options);
  EXPECT_EQ(run.outcome, ProcessOutcome::not_started);
  // A start that fails still carries an error text.
  EXPECT_FALSE(run.error.empty());
}

TEST(Win32AppUserModelId, TheIdSetIsTheProcesssId) {
  const auto set = win32::set_app_user_model_id("example.vykzelt.app");
  const auto id = win32::app_user_model_id();
  // The skip is only taken under Wine, and only when setting fails or the id reads back different;
  // on Windows both checks below must pass.
  if (testing::under_wine() && (!set || id != "example.vykzelt.app")) {
    GTEST_SKIP() << "wine stubs the application user model id: "
                 << (set ? "set, but read back as " + id.value_or("nothing") : set.error().message());
  }
  EXPECT_TRUE(set.ok());
  EXPECT_EQ(id, "example.vykzelt.app");
}

}  // namespace
}  // namespace vyk::platform
