/*
 * Checks AmdReader's logging and availability with a read function whose result the test swaps
 * between reads. A failure on the first read is logged at DEBUG once, however often it repeats.
 * Availability follows the latest read. A failure that comes after a success adds no log line.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/log_capture.hpp"
#include "system/amd.hpp"

namespace vyk::system {
namespace {

using vyk::testing::LogCapture;

TEST(AmdReader, OnlyTheFirstCallsFailureIsLogged) {
  LogCapture logs;
  AmdReadResult next = Error("load atiadlxx.dll: not found");
  AmdReader reader([&] { return next; });
  EXPECT_TRUE(reader.read().empty());
  EXPECT_TRUE(reader.read().empty());
  EXPECT_EQ(logs.count("DEBUG", "ADL unavailable: load atiadlxx.dll: not found"), 1);
  EXPECT_EQ(reader.availability(), AmdReader::Availability::unavailable);

  AmdGpu gpu;
  gpu.temperature_c = 50;
  next = std::vector<AmdGpu>{gpu};
  EXPECT_EQ(reader.read().size(), 1u);
  EXPECT_EQ(reader.availability(), AmdReader::Availability::available);

  logs.clear();
  // A fresh reader, so its first read is a success.
  AmdReadResult later = std::vector<AmdGpu>{gpu};
  AmdReader succeeding([&] { return later; });
  EXPECT_EQ(succeeding.read().size(), 1u);
  later = Error("no ADL adapters");
  EXPECT_TRUE(succeeding.read().empty());
  EXPECT_EQ(succeeding.availability(), AmdReader::Availability::unavailable);
  EXPECT_TRUE(logs.lines().empty());
}

}  // namespace
}  // namespace vyk::system
