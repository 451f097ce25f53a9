#include <gtest/gtest.h>

#include "platform/host.hpp"
#include "support/host_fixtures.hpp"
#include "support/temp_dir.hpp"
#include "system/host.hpp"

namespace vyk::system {
namespace {

TEST(HostFacts, CpuBrandFromProcessorInformation) {
  EXPECT_EQ(cpu_brand(host_testing::fixture_root()), "AMD Ryzen 7 5800X 8-Core Processor");
  EXPECT_EQ(cpu_brand_from("processor : 0\nmodel name :    \n"), "") << "a brand of spaces is empty, not unknown";
  EXPECT_EQ(cpu_brand_from("processor : 0\nBogoMIPS : 50\n\nprocessor : 1\nmodel name : Late\n"), "");
  EXPECT_EQ(cpu_brand_from(""), "(unknown)");
  vyk::testing::TempDir empty;
  EXPECT_EQ(cpu_brand(empty.path()), "(unknown)");
}

TEST(HostFacts, HostNameMustBeUtf8) {
  EXPECT_EQ(host_name_from(std::string("rig-01")), "rig-01");
  EXPECT_EQ(host_name_from(std::string("r\xffg")), "(unknown)");
  EXPECT_EQ(host_name_from(std::nullopt), "(unknown)");
  EXPECT_EQ(host_name(), *platform::read_host_name());
}

}  // namespace
}  // namespace vyk::system
