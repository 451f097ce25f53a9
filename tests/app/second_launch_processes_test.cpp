// A second launch between two processes on Windows, through the program's
// start-up (startup_probe stands in for the desktop shell): the running copy
// gets the arguments and working folder whole, outside the code page too,
// and a copy that holds the claim but does not answer makes the launch fail
// after one more try.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "build_settings.hpp"
#include "platform/single_instance.hpp"
#include "platform/windows/win32/wide.hpp"
#include "platform/windows/win32/win32_temp_dir.hpp"
#include "support/wait.hpp"
#include "support/win32_child.hpp"

namespace vyk::app {
namespace {

namespace fs = std::filesystem;
using testing::Win32Child;

std::string without_returns(std::string text) {
  std::erase(text, '\r');
  return text;
}

int count_of(const std::string& text, const std::string& part) {
  int count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

// Waits for the file a probe creates once it holds the claim, or for the
// probe to end first.
bool ready(const fs::path& file, const Win32Child& probe) {
  testing::wait_until([&] { return fs::exists(file) || !probe.running(); });
  return fs::exists(file);
}

class SecondLaunchProcesses : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir.path().empty());
    ::SetEnvironmentVariableW(L"NO_COLOR", L"1");
    ::SetEnvironmentVariableW(L"VYK_PROBE_READY_FILE", (dir.path() / "ready").c_str());
  }
  void TearDown() override {
    ::SetEnvironmentVariableW(L"VYK_PROBE_READY_FILE", nullptr);
    ::SetEnvironmentVariableW(L"VYK_PROBE_HOLD", nullptr);
  }
  testing::Win32TempDir dir;
};

TEST_F(SecondLaunchProcesses, TheRunningCopyGetsTheArgumentsWholeAndTheLaunchExitsZero) {
  Win32Child running(VYK_STARTUP_PROBE, {}, dir.path(), "running");
  ASSERT_TRUE(running.started());
  ASSERT_TRUE(ready(dir.path() / "ready", running)) << running.output() << running.errors();

  const fs::path folder = dir.path() / fs::path(L"Zo\u00eb \u674e\u96f7");
  fs::create_directories(folder);
  Win32Child second(VYK_STARTUP_PROBE, {"--minimised", "Zo\u00eb \u674e\u96f7", "say \"hi\" \\"}, dir.path(), "second",
                    folder);
  ASSERT_TRUE(second.started());
  EXPECT_EQ(second.wait(), 0u) << second.output() << second.errors();
  // The running copy prints what it received once it has it.
  testing::wait_until([&] { return running.output().find("cwd: ") != std::string::npos || !running.running(); });
  const std::string received = without_returns(running.output());
  EXPECT_NE(received.find("arg: --minimised\narg: Zo\u00eb \u674e\u96f7\narg: say \"hi\" \\\ncwd: " +
                          platform::win32::narrow(folder.wstring()) + "\n"),
            std::string::npos)
      << received;
  // Both set their application user model id at start and said so once.
  const std::string identity_set = " INFO AUMID set: " + std::string(build::app_id) + " (Task Manager grouping)\n";
  EXPECT_EQ(count_of(received, identity_set), 1) << received;
  EXPECT_EQ(count_of(without_returns(second.output()), identity_set), 1) << second.output();
  EXPECT_EQ(second.errors(), "");
}

TEST_F(SecondLaunchProcesses, ACopyThatHoldsTheClaimButDoesNotAnswerFailsTheLaunchAfterOneMoreTry) {
  ::SetEnvironmentVariableW(L"VYK_PROBE_HOLD", L"1");
  Win32Child holder(VYK_STARTUP_PROBE, {}, dir.path(), "holder");
  ASSERT_TRUE(holder.started());
  ASSERT_TRUE(ready(dir.path() / "ready", holder))
      << "ended with " << holder.wait(std::chrono::seconds(0)).value_or(259) << ": " << holder.output()
      << holder.errors();

  Win32Child second(VYK_STARTUP_PROBE, {"--minimised"}, dir.path(), "second");
  ASSERT_TRUE(second.started());
  EXPECT_EQ(second.wait(), 1u) << second.output() << second.errors();
  const std::string errors = second.errors();
  EXPECT_EQ(count_of(errors, "VYK ZELT is already running, but could not be reached: "), 1) << errors;
  const std::string log = without_returns(second.output());
  EXPECT_EQ(count_of(log, " WARN could not reach the running copy: "), 2) << log;
  EXPECT_EQ(count_of(log, "; trying once more\n"), 1) << log;
  EXPECT_TRUE(holder.running());
}

}  // namespace
}  // namespace vyk::app
