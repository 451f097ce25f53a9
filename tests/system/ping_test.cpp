/*
 * Tests single pings run through a fake ping tool written into a temporary directory that is
 * passed as the search path. It also checks that the ping target comes from the environment first,
 * and that the refresh loop stores every ping result in a cache on a fixed ten-second pause.
 */
#include <gtest/gtest.h>

#include "config/program_config.hpp"

#include "support/environment.hpp"
#include "support/fake_tool.hpp"
#include "support/log_capture.hpp"
#include "support/refresh_driver.hpp"
#include "support/temp_dir.hpp"
#include "system/ping.hpp"

namespace vyk::system {
namespace {

using namespace std::chrono_literals;

// The tool's time limit, only a guard against a hang.
constexpr std::chrono::minutes kToolGuard{2};

// The system's ping: its arguments and what it answers.
#ifdef _WIN32
constexpr char kPingArguments[] = "[-n][1][-w][1000][127.0.0.1]\n";
// The reply reports "time=12ms", which must be read as 12.
constexpr char kPingAnswer[] =
    "\r\nPinging 127.0.0.1 with 32 bytes of data:\r\nReply from 127.0.0.1: bytes=32 time=12ms TTL=128\r\n";
#else
// The fake records each argument in brackets, one call per line, so the exact flags given to the
// tool are pinned. The reply's "time=12.3 ms" must come out as 12.
constexpr char kPingArguments[] = "[-n][-c][1][-W][1][127.0.0.1]\n";
constexpr char kPingAnswer[] =
    "PING 127.0.0.1 (127.0.0.1) 56(84) bytes of data.\n64 bytes from 127.0.0.1: icmp_seq=1 ttl=64 time=12.3 ms\n";
#endif

TEST(PingTool, FakePingOnAnInjectedPath) {
  vyk::testing::TempDir tools;
  const vyk::testing::FakeTool ping(tools.path(), "ping");
  ping.answer(kPingAnswer);
  EXPECT_EQ(ping_once("127.0.0.1", kToolGuard, tools.path().string()), 12u);
  EXPECT_EQ(ping.calls(), kPingArguments);

  // The second argument sets the fake tool's exit status, so the same well-formed reply is
  // discarded when the status is 1.
  ping.answer(kPingAnswer, 1);
  EXPECT_EQ(ping_once("127.0.0.1", kToolGuard, tools.path().string()), std::nullopt) << "a non-zero exit gives nothing";

  // An empty directory holds no ping tool, so the lookup on that path finds nothing to run.
  vyk::testing::TempDir no_tools;
  EXPECT_EQ(ping_once("127.0.0.1", kToolGuard, no_tools.path().string()), std::nullopt)
      << "a missing tool gives nothing";
}

TEST(PingTool, TargetComesFromTheEnvironmentFirst) {
  vyk::testing::ScopedEnv environment;
  environment.set("VYK_PING_TARGET", "127.0.0.2");
  EXPECT_EQ(vyk::config::ping_target(), "127.0.0.2");
  environment.set("VYK_PING_TARGET", "");
  // An empty variable counts as unset and falls back to the built-in target.
  EXPECT_EQ(vyk::config::ping_target(), "127.0.0.1") << "the test build's built-in target";
}

TEST(PingDaemonLoop, StoresEveryResultTenSecondsApart) {
  vyk::testing::LogCapture logs;
  CachedValue<std::uint32_t> cache;
  std::vector<std::optional<std::uint32_t>> results = {15u, std::nullopt, 9u};
  std::size_t next = 0;
  // Each call of the query takes the next scripted result in order: 15, then no reply, then 9.
  vyk::testing::RefreshDriver<std::uint32_t> daemon(cache, ping_refresh([&] { return results[next++]; }));
  daemon.start();
  // start runs the first query at once, so the cache holds 15 before any step.
  EXPECT_EQ(cache.get(), 15u);
  EXPECT_TRUE(logs.lines().empty()) << "the ping logs nothing when it starts";
  daemon.step();
  EXPECT_EQ(cache.get(), std::nullopt) << "a failure after a success clears the value";
  daemon.step();
  EXPECT_EQ(cache.get(), 9u);
  // One pause follows each of the three queries, and it stays at ten seconds even after the failed
  // one.
  EXPECT_EQ(daemon.pauses(), (std::vector<std::chrono::nanoseconds>{10s, 10s, 10s})) << "misses do not slow it down";
}

}  // namespace
}  // namespace vyk::system
