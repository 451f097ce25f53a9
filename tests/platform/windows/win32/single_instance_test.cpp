// One copy per session on Windows: the claim, the hand-over through the
// pipe, and what the server refuses.
#include "platform/single_instance.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/windows/win32/security.hpp"
#include "platform/windows/win32/wide.hpp"
#include "support/result_text.hpp"

namespace vyk::platform {
namespace {

// An id no other test process uses at the same time.
std::string test_app_id(const char* name) {
  return std::string("example.vykzelt.") + name + "." + std::to_string(::GetCurrentProcessId());
}

// Collects the messages the server hands on.
struct Received {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> messages;

  std::function<void(std::string)> handler() {
    return [this](std::string message) {
      std::lock_guard lock(mutex);
      messages.push_back(std::move(message));
      changed.notify_all();
    };
  }
  std::vector<std::string> snapshot() {
    std::lock_guard lock(mutex);
    return messages;
  }
};

// Opens the pipe as a launch would, without sending anything.
win32::UniqueHandle connect_raw(const std::string& app_id) {
  DWORD session = 0;
  ::ProcessIdToSessionId(::GetCurrentProcessId(), &session);
  const std::wstring name = L"\\\\.\\pipe\\" + win32::widen(app_id) + L"-" + std::to_wstring(session) + L"-" +
                            win32::current_user_sid_text().value_or(L"");
  for (int attempt = 0; attempt < 100; ++attempt) {
    win32::UniqueHandle pipe(
        ::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    if (pipe) return pipe;
    if (::GetLastError() == ERROR_PIPE_BUSY) ::WaitNamedPipeW(name.c_str(), 1000);
  }
  return win32::UniqueHandle();
}

TEST(Win32SingleInstance, TheSecondClaimFindsTheFirstAndHandsItsMessageOver) {
  const auto app_id = test_app_id("handover");
  auto first = claim_instance(app_id);
  ASSERT_EQ(first.outcome, InstanceClaim::Outcome::claimed) << first.error;
  EXPECT_EQ(claim_instance(app_id).outcome, InstanceClaim::Outcome::running_elsewhere);
  EXPECT_EQ(claim_instance(app_id + ".other").outcome, InstanceClaim::Outcome::claimed);

  Received received;
  // Sent before the server serves: it waits until then.
  std::optional<std::string> early = "not run";
  std::thread sender([&] { early = testing::error_of(hand_over(app_id, R"({"args":["--minimised"],"cwd":"C:\\"})")); });
  first.server->serve(received.handler());
  sender.join();
  EXPECT_EQ(early, std::nullopt);
  EXPECT_TRUE(hand_over(app_id, std::string(kMaxHandoverBytes, 'x')).ok());
  EXPECT_TRUE(hand_over(app_id, "").ok());
  EXPECT_EQ(received.snapshot(), (std::vector<std::string>{R"({"args":["--minimised"],"cwd":"C:\\"})",
                                                           std::string(kMaxHandoverBytes, 'x'), ""}));

  // The claim ends with its server.
  first.server.reset();
  EXPECT_EQ(claim_instance(app_id).outcome, InstanceClaim::Outcome::claimed);
}

TEST(Win32SingleInstance, RefusesOversizedMessagesAndOutlastsIdleConnections) {
  const auto app_id = test_app_id("refusals");
  auto claim = claim_instance(app_id);
  ASSERT_EQ(claim.outcome, InstanceClaim::Outcome::claimed) << claim.error;
  Received received;
  claim.server->serve(received.handler());

  EXPECT_EQ(testing::error_of(hand_over(app_id, std::string(kMaxHandoverBytes + 1, 'x'))), "message too large");

  // A launch that bypasses the client's own cap is cut off by the server.
  {
    auto raw = connect_raw(app_id);
    ASSERT_TRUE(raw);
    DWORD mode = PIPE_READMODE_MESSAGE;
    ::SetNamedPipeHandleState(raw.get(), &mode, nullptr, nullptr);
    const std::string oversized(kMaxHandoverBytes + 4096, 'y');
    DWORD written = 0;
    ::WriteFile(raw.get(), oversized.data(), static_cast<DWORD>(oversized.size()), &written, nullptr);
    char ack = 0;
    DWORD got = 0;
    EXPECT_FALSE(::ReadFile(raw.get(), &ack, 1, &got, nullptr) && got == 1);
  }

  // Connections that send nothing do not keep a real launch out.
  std::vector<win32::UniqueHandle> idle;
  for (int i = 0; i < 3; ++i) idle.push_back(connect_raw(app_id));
  for (const auto& pipe : idle) ASSERT_TRUE(pipe);
  EXPECT_TRUE(hand_over(app_id, "real").ok());
  EXPECT_EQ(received.snapshot(), std::vector<std::string>{"real"});
}

TEST(Win32SingleInstance, HandOverWithoutARunningCopyFailsAtTheDeadline) {
  EXPECT_FALSE(hand_over(test_app_id("nobody"), "{}", std::chrono::milliseconds(50)).ok());
}

}  // namespace
}  // namespace vyk::platform
