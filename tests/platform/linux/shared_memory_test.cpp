#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/sensors.hpp"
#include "platform/windows/hwinfo.hpp"

namespace vyk::platform {
namespace {

struct Reading {
  std::uint32_t type = 1;
  std::string label;
  double value = 0;
};

void put_u32(std::vector<std::uint8_t>& block, std::size_t offset, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) block[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// A sensor block as HWiNFO lays it out, with header fields that tests can
// spoil.
std::vector<std::uint8_t> make_block(const std::vector<Reading>& readings, std::uint32_t version = 2,
                                     std::uint32_t element_size = 316, std::uint32_t section = 64) {
  std::vector<std::uint8_t> block(section + readings.size() * std::max<std::uint32_t>(element_size, 300), 0);
  put_u32(block, 0, 0x6E497948);
  put_u32(block, 4, version);
  put_u32(block, 32, section);
  put_u32(block, 36, element_size);
  put_u32(block, 40, static_cast<std::uint32_t>(readings.size()));
  for (std::size_t i = 0; i < readings.size(); ++i) {
    const std::size_t element = section + i * element_size;
    put_u32(block, element, readings[i].type);
    std::memcpy(block.data() + element + 12, readings[i].label.data(),
                std::min<std::size_t>(readings[i].label.size(), 128));
    std::memcpy(block.data() + element + 284, &readings[i].value, sizeof(double));
  }
  return block;
}

TEST(HwinfoMappings, PosixSharedMemoryObjectIsReadByName) {
  const std::string name = "vyk-host-test-" + std::to_string(::getpid());
  const auto block = make_block({{1, "CPU Package", 57}});
  int fd = ::shm_open(("/" + name).c_str(), O_CREAT | O_EXCL | O_RDWR, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, block.data(), block.size()), static_cast<ssize_t>(block.size()));
  ::close(fd);

  const auto copy = platform::read_shared_memory(name);
  ::shm_unlink(("/" + name).c_str());
  ASSERT_TRUE(copy);
  EXPECT_EQ(*copy, block);
  EXPECT_EQ(windows::parse_hwinfo_block(*copy), 57.0);
  EXPECT_EQ(platform::read_shared_memory(name), std::nullopt) << "gone after unlink";
  EXPECT_EQ(platform::read_shared_memory("a/b"), std::nullopt) << "a slash cannot be part of the name";
}

}  // namespace
}  // namespace vyk::platform
