// One running copy: the first claim holds, a second one finds it taken and
// hands its launch over; foreign or oversized messages are not delivered,
// and nothing is trusted that another user could hold.
#include "platform/linux/single_instance.hpp"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "app/second_launch.hpp"
#include "support/log_capture.hpp"
#include "support/result_text.hpp"
#include "support/temp_dir.hpp"

namespace vyk::platform {
namespace {

constexpr uid_t kOtherUid = 64123;  // a user that exists only for these tests

struct Received {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> messages;

  void add(std::string message) {
    std::lock_guard lock(mutex);
    messages.push_back(std::move(message));
    changed.notify_all();
  }
  // Waits for `count` messages; the deadline only guards against a hang.
  std::vector<std::string> wait_for(std::size_t count) {
    std::unique_lock lock(mutex);
    changed.wait_for(lock, std::chrono::seconds(60), [&] { return messages.size() >= count; });
    return messages;
  }
  std::size_t count() {
    std::lock_guard lock(mutex);
    return messages.size();
  }
};

TEST(SingleInstance, ASecondLaunchHandsOverToTheRunningCopy) {
  testing::TempDir folder;
  auto first = claim_instance_in(folder.path(), "example.vykzelt.app");
  ASSERT_EQ(first.outcome, InstanceClaim::Outcome::claimed) << first.error;

  auto second = claim_instance_in(folder.path(), "example.vykzelt.app");
  EXPECT_EQ(second.outcome, InstanceClaim::Outcome::running_elsewhere);
  EXPECT_EQ(claim_instance_in(folder.path(), "other.app").outcome, InstanceClaim::Outcome::claimed);

  Received received;
  first.server->serve([&](std::string message) { received.add(std::move(message)); });
  const app::SecondLaunch launch{{"--minimised"}, "/home/u"};
  EXPECT_TRUE(
      hand_over_in(folder.path(), "example.vykzelt.app", app::encode_second_launch(launch, kMaxHandoverBytes)).ok());
  auto messages = received.wait_for(1);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(app::decode_second_launch(messages[0]), launch);

  // Too large for the running copy: refused before sending.
  EXPECT_EQ(
      testing::error_of(hand_over_in(folder.path(), "example.vykzelt.app", std::string(kMaxHandoverBytes + 1, 'x'))),
      "message too large");

  // Once the running copy ends, the claim is free again.
  first.server.reset();
  EXPECT_EQ(claim_instance_in(folder.path(), "example.vykzelt.app").outcome, InstanceClaim::Outcome::claimed);
}

TEST(SingleInstance, MessagesWaitUntilTheServerServes) {
  testing::TempDir folder;
  auto claim = claim_instance_in(folder.path(), "example.vykzelt.app");
  ASSERT_EQ(claim.outcome, InstanceClaim::Outcome::claimed);
  std::optional<std::string> result = "not run";
  std::thread sender([&] {
    result = testing::error_of(hand_over_in(folder.path(), "example.vykzelt.app", R"({"args":[],"cwd":"/"})"));
  });
  Received received;
  claim.server->serve([&](std::string message) { received.add(std::move(message)); });
  EXPECT_EQ(received.wait_for(1).size(), 1u);
  sender.join();
  EXPECT_EQ(result, std::nullopt);
  EXPECT_FALSE(hand_over_in(folder.path(), "nobody.app", "{}", std::chrono::milliseconds(50)).ok());
}

// Idle connections (a stuck or hostile local client) cannot keep a real
// launch out: clients are served side by side, each within its deadline.
TEST(SingleInstance, IdleConnectionsDoNotKeepALaunchOut) {
  testing::TempDir folder;
  auto claim = claim_instance_in(folder.path(), "example.vykzelt.app");
  ASSERT_EQ(claim.outcome, InstanceClaim::Outcome::claimed);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = (folder.path() / "example.vykzelt.app.sock").string();
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  std::vector<int> idle;
  for (int i = 0; i < 10; ++i) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    idle.push_back(fd);
  }
  // How many idle connections the server had let go when the launch arrived.
  std::atomic<int> let_go_before_launch{-1};
  Received received;
  claim.server->serve([&](std::string message) {
    int closed = 0;
    for (int fd : idle) {
      pollfd polled{fd, POLLIN, 0};
      if (::poll(&polled, 1, 0) == 1) ++closed;  // they send nothing: readable means let go
    }
    let_go_before_launch = closed;
    received.add(std::move(message));
  });
  EXPECT_TRUE(hand_over_in(folder.path(), "example.vykzelt.app", R"({"args":[],"cwd":"/"})").ok());
  EXPECT_EQ(received.wait_for(1).size(), 1u);
  EXPECT_EQ(let_go_before_launch, 0) << "the launch waited for the idle connections";
  // The idle ones are let go once their time is up, and none delivered anything.
  char byte = 0;
  for (int fd : idle) {
    EXPECT_EQ(::read(fd, &byte, 1), 0);
    ::close(fd);
  }
  EXPECT_EQ(received.count(), 1u);
}

TEST(SingleInstance, TheRuntimeFolderMustBeTheUsersAlone) {
  testing::TempDir root;
  const auto fallback = root.path() / ("vyk-zelt-" + std::to_string(::getuid()));
  struct Case {
    const char* name;
    std::filesystem::perms mode;
    bool trusted;
  };
  for (const Case& c : {Case{"private", std::filesystem::perms::owner_all, true},
                        Case{"group", std::filesystem::perms::owner_all | std::filesystem::perms::group_all, false},
                        Case{"world", std::filesystem::perms::all, false},
                        Case{"sticky", std::filesystem::perms::all | std::filesystem::perms::sticky_bit, false}}) {
    const auto runtime = root.path() / c.name;
    std::filesystem::create_directory(runtime);
    std::filesystem::permissions(runtime, c.mode);
    EXPECT_EQ(session_runtime_dir_in(runtime.c_str(), root.path()), c.trusted ? runtime : fallback) << c.name;
  }
  std::filesystem::create_directory_symlink(root.path() / "private", root.path() / "link");
  EXPECT_EQ(session_runtime_dir_in((root.path() / "link").c_str(), root.path()), fallback);
  EXPECT_EQ(session_runtime_dir_in("relative", root.path()), fallback);
  EXPECT_EQ(session_runtime_dir_in(nullptr, root.path()), fallback);
  EXPECT_EQ(std::filesystem::status(fallback).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);
  // A fallback that someone else could enter is no fallback.
  std::filesystem::permissions(fallback, std::filesystem::perms::all);
  EXPECT_EQ(session_runtime_dir_in(nullptr, root.path()), std::filesystem::path());
  if (::geteuid() != 0) return;  // the rest needs a second user
  const auto foreign = root.path() / "foreign";
  std::filesystem::create_directory(foreign);
  std::filesystem::permissions(foreign, std::filesystem::perms::owner_all);
  ASSERT_EQ(::chown(foreign.c_str(), kOtherUid, kOtherUid), 0);
  std::filesystem::permissions(fallback, std::filesystem::perms::owner_all);
  EXPECT_EQ(session_runtime_dir_in(foreign.c_str(), root.path()), fallback);
}

// Another user's lock file or listening copy is never trusted: no claim on
// their file, and no arguments or working folder sent to them.
TEST(SingleInstance, AnotherUsersLockOrCopyIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as a second user";
  testing::TempDir folder;
  std::filesystem::permissions(folder.path(), std::filesystem::perms::all | std::filesystem::perms::sticky_bit);
  const auto lock = folder.path() / "taken.app.lock";
  { std::ofstream(lock).put('x'); }
  ASSERT_EQ(::chown(lock.c_str(), kOtherUid, kOtherUid), 0);
  auto claim = claim_instance_in(folder.path(), "taken.app");
  EXPECT_EQ(claim.outcome, InstanceClaim::Outcome::failed);
  EXPECT_NE(claim.error.find("is not a file of this user"), std::string::npos) << claim.error;

  // A copy of another user listening on the socket.
  const std::string path = (folder.path() / "other.app.sock").string();
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    if (::setgid(kOtherUid) != 0 || ::setuid(kOtherUid) != 0) ::_exit(1);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 4) != 0) {
      ::_exit(1);
    }
    (void)!::write(ready[1], "r", 1);
    const int peer = ::accept(fd, nullptr, nullptr);
    char buffer[256];
    const ssize_t got = ::read(peer, buffer, sizeof buffer);
    ::_exit(got > 0 ? 2 : 0);  // 2: it was told something
  }
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  EXPECT_EQ(testing::error_of(hand_over_in(folder.path(), "other.app", R"({"args":["--secret"],"cwd":"/home/u"})")),
            "the copy listening there belongs to another user (uid " + std::to_string(kOtherUid) + ")");
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  ::close(ready[0]);
  ::close(ready[1]);
}

// Only a message that decodes as a second launch raises the window: a
// connection that sends nothing, or something else, is dropped with a DEBUG
// line. Each hand-over below is answered before the next one starts.
TEST(SingleInstance, OnlyASecondLaunchCounts) {
  testing::TempDir folder;
  testing::LogCapture logs;
  auto first = claim_instance_in(folder.path(), "example.vykzelt.app");
  ASSERT_EQ(first.outcome, InstanceClaim::Outcome::claimed) << first.error;
  Received launches;
  first.server->serve(app::second_launch_receiver(
      [&](const app::SecondLaunch& launch) { launches.add(app::encode_second_launch(launch, kMaxHandoverBytes)); }));
  struct Case {
    std::string message;
    bool counts;
  };
  const Case cases[] = {
      {"", false},
      {"\n", false},
      {"hello", false},
      {R"({"args":[]})", false},
      {R"({"args":["--minimised"],"cwd":"/home/u"})", true},
      {R"({"args":[],"cwd":"/"})", true},
  };
  std::size_t counted = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_TRUE(hand_over_in(folder.path(), "example.vykzelt.app", c.message).ok());
    if (c.counts) ++counted;
    EXPECT_EQ(launches.count(), counted);
  }
  EXPECT_EQ(logs.matching("DEBUG ignored a hand-over that is not a second launch").size(), 4u);
  EXPECT_EQ(logs.matching("DEBUG ignored a hand-over that is not a second launch (0 bytes)").size(), 1u);
}

TEST(SecondLaunch, EncodingDropsArgumentsRatherThanTheHandOver) {
  const app::SecondLaunch launch{{std::string(100, 'a'), "b"}, "/w"};
  EXPECT_EQ(app::encode_second_launch(launch, 1000),
            std::string(R"({"args":[")") + std::string(100, 'a') + R"(","b"],"cwd":"/w"})");
  EXPECT_EQ(app::encode_second_launch(launch, 50), R"({"args":[],"cwd":"/w"})");
  EXPECT_EQ(app::decode_second_launch(R"({"args":"x","cwd":"/"})"), std::nullopt);
}

}  // namespace
}  // namespace vyk::platform
