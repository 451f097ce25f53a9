/*
 * Checks parsing of Windows ping output into a whole-millisecond round-trip time.
 */
#include "platform/windows/ping_output.hpp"

#include <gtest/gtest.h>

namespace vyk::platform::windows {
namespace {

TEST(WindowsPingOutput, TimeTokens) {
  struct Case {
    const char* output;
    std::optional<std::uint32_t> ms;
  };
  // time<1ms counts as 0, a leading plus is accepted, and a fraction is rejected; a later whole
  // token is used when an earlier one fails, and non-English output gives nothing.
  const Case cases[] = {
      {"Reply from 1.1.1.1: bytes=32 time<1ms TTL=57", 0u},
      {"Reply from 1.1.1.1: bytes=32 time=15ms TTL=57", 15u},
      {"Reply from 1.1.1.1: bytes=32 time=+7ms TTL=57", 7u},
      {"Reply from 1.1.1.1: bytes=32 time=2.5ms TTL=57", std::nullopt},
      {"time=2.5ms then time=23ms", 23u},
      {"time=ms", std::nullopt},
      {"Request timed out.", std::nullopt},
      {"Antwort von 1.1.1.1: Bytes=32 Zeit=15ms TTL=57", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_windows_ping_output(c.output), c.ms) << c.output;
}

}  // namespace
}  // namespace vyk::platform::windows
