#include "platform/environment.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/process.hpp"

namespace vyk::platform {
namespace {

TEST(Win32Environment, AnEmptyValueIsKeptApartFromAnUnsetOne) {
  const std::string name = "VYK_TEST_ENV_" + std::to_string(::GetCurrentProcessId());
  EXPECT_EQ(environment_variable(name.c_str()), std::nullopt);
  set_environment_default(name, "");
  EXPECT_EQ(environment_variable(name.c_str()), std::string());
  set_environment_default(name, "later");  // already set, even if empty: kept
  EXPECT_EQ(environment_variable(name.c_str()), std::string());

  const std::string wide_name = name + "_UNICODE";
  set_environment_default(wide_name, "Zürich ✓");
  EXPECT_EQ(environment_variable(wide_name.c_str()), "Zürich ✓");
}

TEST(Win32Process, AMissingProgramIsNotStarted) {
  ProcessOptions options;
  options.search_path = "C:\\vyk-no-such-folder";
  const auto run = run_process({"vyk-no-such-tool"}, options);
  EXPECT_EQ(run.outcome, ProcessOutcome::not_started);
  EXPECT_FALSE(run.error.empty());
}

}  // namespace
}  // namespace vyk::platform
