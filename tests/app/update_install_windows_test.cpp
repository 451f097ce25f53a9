// Installing an update on Windows, with real programs: update_probe.exe run
// from a copy in a temporary folder replaces itself with the stand-in, which
// confirms that it runs, crashes at start or never confirms. The running file
// goes aside as "{name}.old" and back when the new copy does not confirm; the
// new copy removes it once the old run has ended.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "app/install_checks.hpp"
#include "app/minisign_signer.hpp"
#include "app/platform_keys.hpp"
#include "app/update_server.hpp"
#include "platform/process.hpp"
#include "platform/windows/command_line.hpp"
#include "platform/windows/win32/wide.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"

namespace vyk::app {
namespace {

namespace fs = std::filesystem;
using testing::read_file;

std::string without_returns(std::string text) {
  text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
  return text;
}

void set_variable(const char* name, const std::string& value) {
  ::SetEnvironmentVariableW(platform::win32::widen(name).c_str(), platform::win32::widen(value).c_str());
}

class UpdateInstallWindowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    probe = folder.path() / "update_probe.exe";
    fs::copy_file(VYK_UPDATE_PROBE, probe);
    original = read_file(probe);
    stand_in = read_file(VYK_UPDATE_STAND_IN);
    set_variable("VYK_TEST_UPDATE_PUBKEY", signer.public_key());
    set_variable("VYK_UPDATE_MARKER", marker().string());
    set_variable("VYK_TEST_APP_ID", "vyk-install-test-" + std::to_string(::GetCurrentProcessId()));
  }

  fs::path marker() const { return folder.path() / "started.txt"; }

  // Serves `package` and a manifest offering it as 0.11.0 under /{name}/.
  std::string offer(const std::string& package, const std::string& name) {
    const std::string base = "/" + name;
    server.serve_text(base + "/package", package, "application/octet-stream");
    server.serve_text(base + "/manifest.json", R"({"version":"0.11.0","platforms":{")" +
                                                   std::string(testing::kOwnPlatformKey) + R"(":{"url":")" +
                                                   server.url(base + "/package") + R"(","signature":")" +
                                                   signer.sign(package) + R"("}}})");
    return server.url(base + "/manifest.json");
  }

  // Starts the probe copy, not in a job (its new copy must outlive it), with
  // its output in files, without waiting for it; its process (none when it
  // could not start).
  platform::win32::UniqueHandle start_probe(const std::string& endpoint, const std::vector<std::string>& args) {
    set_variable("VYK_TEST_UPDATE_ENDPOINT", endpoint);
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    const auto open = [&](const fs::path& path) {
      return platform::win32::UniqueHandle(::CreateFileW(
          path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, CREATE_ALWAYS, 0, nullptr));
    };
    auto out = open(out_path());
    auto err = open(err_path());
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = out.get();
    startup.hStdError = err.get();
    std::vector<std::string> argv{probe.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    std::wstring line = platform::win32::widen(platform::windows::command_line(argv));
    PROCESS_INFORMATION created{};
    if (!::CreateProcessW(probe.c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr,
                          &startup, &created)) {
      return {};
    }
    ::CloseHandle(created.hThread);
    return platform::win32::UniqueHandle(created.hProcess);
  }

  // Runs the probe copy as start_probe does and waits for it; its exit code,
  // with the output in `output` and `errors`.
  int run_probe(const std::string& endpoint, const std::vector<std::string>& args) {
    int code = -1;
    if (auto process = start_probe(endpoint, args)) {
      ::WaitForSingleObject(process.get(), INFINITE);
      DWORD exit_code = 0;
      if (::GetExitCodeProcess(process.get(), &exit_code)) code = static_cast<int>(exit_code);
    }
    read_outputs();
    return code;
  }

  // The probe writes its lines in the C runtime's text mode.
  void read_outputs() {
    output = without_returns(read_file(out_path()));
    errors = without_returns(read_file(err_path()));
  }

  fs::path out_path() const { return folder.path() / "stdout.txt"; }
  fs::path err_path() const { return folder.path() / "stderr.txt"; }

  // Removes the probe's standard error file once every process that inherited
  // it has let it go: a new copy holds it until it ends, and under wine it can
  // stay held for a moment after the copies have ended.
  void remove_errors_once_released() const {
    std::error_code held;
    testing::wait_until([&] { return !fs::exists(err_path()) || fs::remove(err_path(), held); });
  }

  testing::TempDir folder;
  testing::MinisignSigner signer;
  testing::UpdateServer server;
  fs::path probe;
  std::string original;
  std::string stand_in;
  std::string output;
  std::string errors;
};

// The program answers "--version" in the same bytes as on Linux: a line
// feed, not the C runtime's carriage return and line feed.
TEST_F(UpdateInstallWindowsTest, TheVersionAnswerHasNoCarriageReturn) {
  const auto answer = platform::run_process({VYK_UPDATE_STAND_IN, "--version"});
  EXPECT_EQ(answer.outcome, platform::ProcessOutcome::exited) << answer.error;
  EXPECT_EQ(answer.output, "VYK ZELT v0.11.0\n");
}

// A child that writes without end is stopped at the output cap.
TEST_F(UpdateInstallWindowsTest, AChildThatWritesWithoutEndIsStoppedAtTheCap) {
  set_variable("VYK_STAND_IN", "endless-output");
  platform::ProcessOptions options;
  options.max_output = 1 << 20;
  options.timeout = std::chrono::minutes(5);  // only a guard: the cap ends it
  const auto run = platform::run_process({VYK_UPDATE_STAND_IN}, options);
  set_variable("VYK_STAND_IN", "confirm");
  EXPECT_EQ(run.outcome, platform::ProcessOutcome::too_much_output);
  EXPECT_EQ(run.error, "it wrote more than 1048576 bytes of output and was stopped");
}

TEST_F(UpdateInstallWindowsTest, TheNewVersionReplacesTheRunningProgramOnceItConfirms) {
  ASSERT_FALSE(stand_in.empty());
  set_variable("VYK_STAND_IN", "confirm");
  set_variable("VYK_TEST_UPDATE_CONFIRM_MS", "120000");  // only a guard against a hang
  EXPECT_EQ(run_probe(offer(stand_in, "a"), {"--install", "--minimised", "two words"}), 0) << errors;
  EXPECT_TRUE(output.ends_with("{\"event\":\"update-installing\",\"payload\":null}\n")) << output;
  EXPECT_TRUE(read_file(probe) == stand_in);
  EXPECT_EQ(testing::record_once_it_holds(marker(), "tidy\n"), "started\n--minimised\ntwo words\ntidy\n");
  remove_errors_once_released();  // the new copy ends just after its record
  EXPECT_EQ(folder.names(), (std::vector<std::string>{"started.txt", "stdout.txt", "update_probe.exe"}));
}

TEST_F(UpdateInstallWindowsTest, ANewVersionThatDoesNotConfirmIsRolledBack) {
  ASSERT_FALSE(stand_in.empty());
  const auto endpoint = offer(stand_in, "b");
  for (const auto& c : testing::rollback_cases(3000)) {
    SCOPED_TRACE(c.mode);
    set_variable("VYK_STAND_IN", c.mode);
    set_variable("VYK_TEST_UPDATE_CONFIRM_MS", c.confirm_ms);
    EXPECT_EQ(run_probe(endpoint, {"--install"}), 1);
    testing::expect_rolled_back(output, errors, c.reason);
    EXPECT_TRUE(read_file(probe) == original);
    remove_errors_once_released();
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"stdout.txt", "update_probe.exe"}));
  }
  set_variable("VYK_STAND_IN", "confirm");
}

// A launch while the old run hands over to the new copy (which takes long to
// reach its claim) finds the claim held and hands its arguments to the new
// copy: afterwards only the new copy runs, from the new file.
TEST_F(UpdateInstallWindowsTest, ALaunchDuringTheHandOverReachesTheNewCopy) {
  ASSERT_FALSE(stand_in.empty());
  set_variable("VYK_STAND_IN", "confirm");
  set_variable("VYK_TEST_UPDATE_CONFIRM_MS", "120000");  // only a guard against a hang
  set_variable("VYK_STAND_IN_CLAIM_DELAY_MS", "1000");
  set_variable("VYK_STAND_IN_LAUNCHES", "1");
  auto old_run = start_probe(offer(stand_in, "gap"), {"--install", "--minimised"});
  ASSERT_TRUE(old_run);
  const fs::path starting = folder.path() / "started.txt.starting";
  const bool started = testing::wait_until([&] { return fs::exists(starting); });
  set_variable("VYK_STAND_IN_CLAIM_DELAY_MS", "");
  set_variable("VYK_STAND_IN_LAUNCHES", "");
  ASSERT_TRUE(started);

  // The launch runs the program's file: the new version, in the hand-over.
  set_variable("VYK_UPDATE_MARKER", (folder.path() / "launch.txt").string());
  platform::ProcessOptions options;
  options.timeout = std::chrono::minutes(2);  // only a guard against a hang
  const auto launch = platform::run_process({probe.string(), "second launch"}, options);
  set_variable("VYK_UPDATE_MARKER", marker().string());
  EXPECT_EQ(launch.outcome, platform::ProcessOutcome::exited) << launch.error;
  EXPECT_EQ(launch.exit_code, 0);

  ::WaitForSingleObject(old_run.get(), INFINITE);
  DWORD old_code = 1;
  ::GetExitCodeProcess(old_run.get(), &old_code);
  read_outputs();
  EXPECT_EQ(old_code, 0u) << errors;
  EXPECT_EQ(testing::record_once_it_holds(marker(), "tidy\n"), "started\n--minimised\ntidy\n");
  EXPECT_EQ(without_returns(read_file(folder.path() / "started.txt.launch")), "second launch second launch\n");
  EXPECT_FALSE(fs::exists(folder.path() / "launch.txt"));
  EXPECT_TRUE(read_file(probe) == stand_in);
}

// The old run is ended (TerminateProcess) while it waits, and the new copy
// then ends without confirming: the old file stays aside. The next start of
// the new version finds that its earlier start never confirmed: it puts its
// own running file aside, the old one back and starts it with its own
// arguments, with one WARN, and ends; once the old version has run, nothing
// of the update is left.
TEST_F(UpdateInstallWindowsTest, AStartAfterAnUnconfirmedOneWhoseOldRunWasEndedPutsTheOldVersionBack) {
  ASSERT_FALSE(stand_in.empty());
  set_variable("VYK_STAND_IN", "wait-after-claim");
  set_variable("VYK_TEST_UPDATE_CONFIRM_MS", "600000");  // only a guard against a hang
  const auto endpoint = offer(stand_in, "c");
  auto old_run = start_probe(endpoint, {"--install"});
  ASSERT_TRUE(old_run);
  const DWORD old_run_id = ::GetProcessId(old_run.get());
  std::string recorded;
  ASSERT_TRUE(testing::wait_until([&] {
    recorded = read_file(marker());
    return !recorded.empty();
  }));
  platform::win32::UniqueHandle new_copy(
      ::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, static_cast<DWORD>(std::stoul(recorded))));
  ASSERT_TRUE(new_copy);
  ::TerminateProcess(old_run.get(), 1);
  ::WaitForSingleObject(old_run.get(), INFINITE);
  ::TerminateProcess(new_copy.get(), 139);
  ::WaitForSingleObject(new_copy.get(), INFINITE);
  remove_errors_once_released();

  const std::string id = std::to_string(old_run_id);
  EXPECT_TRUE(read_file(probe) == stand_in);
  EXPECT_EQ(folder.names(),
            (std::vector<std::string>{".update_probe.exe.pending-" + id, ".update_probe.exe.started-" + id,
                                      "started.txt", "stdout.txt", "update_probe.exe", "update_probe.exe.old"}));

  set_variable("VYK_STAND_IN", "confirm");
  const auto old_started = folder.path() / "old-started.txt";
  EXPECT_EQ(run_probe(endpoint, {"--record", old_started.string(), "--minimised", "two words"}), 0) << errors;
  EXPECT_TRUE(testing::warned(errors,
                              "version 0.11.0 did not confirm that it runs at an earlier start; the old version was "
                              "put back and starts now"))
      << errors;
  EXPECT_TRUE(read_file(probe) == original);
  EXPECT_EQ(testing::record_once_it_holds(old_started, "two words\n"), "old version started\n--minimised\ntwo words\n");
  remove_errors_once_released();
  EXPECT_EQ(folder.names(),
            (std::vector<std::string>{"old-started.txt", "started.txt", "stdout.txt", "update_probe.exe"}));
}

}  // namespace
}  // namespace vyk::app
