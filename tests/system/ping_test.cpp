#include <gtest/gtest.h>

#include <cstdlib>

#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"
#include "system/ping.hpp"

namespace vyk::system {
namespace {

using namespace std::chrono_literals;

TEST(PingTool, FakePingOnAnInjectedPath) {
  vyk::testing::TempDir tools;
  tools.write_script("ping", "printf '%s\\n' \"$*\" > '" + (tools.path() / "args").string() +
                                 "'\n"
                                 "echo 'PING 127.0.0.1 (127.0.0.1) 56(84) bytes of data.'\n"
                                 "echo '64 bytes from 127.0.0.1: icmp_seq=1 ttl=64 time=12.3 ms'\n");
  EXPECT_EQ(ping_once("127.0.0.1", tools.path().string()), 12u);
  std::ifstream args(tools.path() / "args");
  std::string line;
  std::getline(args, line);
  EXPECT_EQ(line, "-n -c 1 -W 1 127.0.0.1");

  tools.write_script("ping", "echo 'time=3.0 ms'\nexit 1\n");
  EXPECT_EQ(ping_once("127.0.0.1", tools.path().string()), std::nullopt) << "a non-zero exit gives nothing";

  vyk::testing::TempDir no_tools;
  EXPECT_EQ(ping_once("127.0.0.1", no_tools.path().string()), std::nullopt) << "a missing tool gives nothing";
}

TEST(PingTool, TargetComesFromTheEnvironmentFirst) {
  const char* saved = std::getenv("VYK_PING_TARGET");
  const std::string restore = saved != nullptr ? saved : "";
  setenv("VYK_PING_TARGET", "127.0.0.2", 1);
  EXPECT_EQ(ping_target(), "127.0.0.2");
  setenv("VYK_PING_TARGET", "", 1);
  EXPECT_EQ(ping_target(), "127.0.0.1") << "the test build's built-in target";
  if (saved != nullptr) {
    setenv("VYK_PING_TARGET", restore.c_str(), 1);
  } else {
    unsetenv("VYK_PING_TARGET");
  }
}

TEST(PingDaemonLoop, StoresEveryResultTenSecondsApart) {
  vyk::testing::LogCapture logs;
  CachedValue<std::uint32_t> cache;
  platform::ManualClock clock;
  std::vector<std::optional<std::uint32_t>> results = {15u, std::nullopt, 9u};
  std::size_t next = 0;
  Refresher<std::uint32_t> daemon(cache, ping_refresh([&] { return results[next++]; }), clock);
  daemon.prime();
  EXPECT_EQ(cache.get(), 15u);
  EXPECT_TRUE(logs.lines().empty()) << "the ping logs nothing when it starts";
  daemon.step();
  EXPECT_EQ(cache.get(), std::nullopt) << "a failure after a success clears the value";
  daemon.step();
  EXPECT_EQ(cache.get(), 9u);
  EXPECT_EQ(clock.sleeps(), (std::vector<std::chrono::nanoseconds>{10s, 10s})) << "misses do not slow it down";
}

}  // namespace
}  // namespace vyk::system
