// One running copy: the first claim holds, a second one finds it taken and
// hands its launch over; foreign or oversized messages are not delivered.
#include "platform/single_instance.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <vector>

#include "app/second_launch.hpp"
#include "support/temp_dir.hpp"

namespace vyk::platform {
namespace {

struct Received {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> messages;

  void add(std::string message) {
    std::lock_guard lock(mutex);
    messages.push_back(std::move(message));
    changed.notify_all();
  }
  std::vector<std::string> wait_for(std::size_t count) {
    std::unique_lock lock(mutex);
    changed.wait_for(lock, std::chrono::seconds(5), [&] { return messages.size() >= count; });
    return messages;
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
  EXPECT_EQ(hand_over_in(folder.path(), "example.vykzelt.app", app::encode_second_launch(launch, kMaxHandoverBytes)),
            "");
  auto messages = received.wait_for(1);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(app::decode_second_launch(messages[0]), launch);

  // Too large for the running copy: refused before sending.
  EXPECT_EQ(hand_over_in(folder.path(), "example.vykzelt.app", std::string(kMaxHandoverBytes + 1, 'x')),
            "message too large");

  // Once the running copy ends, the claim is free again.
  first.server.reset();
  EXPECT_EQ(claim_instance_in(folder.path(), "example.vykzelt.app").outcome, InstanceClaim::Outcome::claimed);
}

TEST(SingleInstance, MessagesWaitUntilTheServerServes) {
  testing::TempDir folder;
  auto claim = claim_instance_in(folder.path(), "example.vykzelt.app");
  ASSERT_EQ(claim.outcome, InstanceClaim::Outcome::claimed);
  std::string result = "not run";
  std::thread sender([&] { result = hand_over_in(folder.path(), "example.vykzelt.app", R"({"args":[],"cwd":"/"})"); });
  Received received;
  claim.server->serve([&](std::string message) { received.add(std::move(message)); });
  EXPECT_EQ(received.wait_for(1).size(), 1u);
  sender.join();
  EXPECT_EQ(result, "");
  EXPECT_NE(hand_over_in(folder.path(), "nobody.app", "{}"), "");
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
