/*
 * Checks how the CPU brand and host name readings become display text. A missing reading gives
 * "(unknown)", an empty brand stays empty, and a host name that is not valid UTF-8 also gives
 * "(unknown)".
 */
#include <gtest/gtest.h>

#include "platform/host.hpp"
#include "system/host.hpp"

namespace vyk::system {
namespace {

TEST(HostFacts, CpuBrandIsUnknownOnlyWithoutAProcessor) {
  EXPECT_EQ(cpu_brand_from(std::string("AMD Ryzen 7 5800X 8-Core Processor")), "AMD Ryzen 7 5800X 8-Core Processor");
  EXPECT_EQ(cpu_brand_from(std::string()), "") << "an empty model name stays empty";
  EXPECT_EQ(cpu_brand_from(std::nullopt), "(unknown)");
}

TEST(HostFacts, HostNameMustBeUtf8) {
  EXPECT_EQ(host_name_from(std::string("rig-01")), "rig-01");
  EXPECT_EQ(host_name_from(std::string("r\xffg")), "(unknown)");
  EXPECT_EQ(host_name_from(std::nullopt), "(unknown)");
  // This assumes the platform reader returns a name on the test machine, since the expected value
  // dereferences its result.
  EXPECT_EQ(host_name(), *platform::read_host_name());
}

}  // namespace
}  // namespace vyk::system
