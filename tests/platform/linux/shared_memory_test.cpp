/*
 * Checks that read_shared_memory copies a POSIX shared memory object by name. It uses an
 * HWiNFO-style block from the test support, so the Windows parser can also read the copy.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/sensors.hpp"
#include "platform/windows/hwinfo.hpp"
#include "support/hwinfo_block.hpp"

namespace vyk::platform {
namespace {

using Reading = vyk::testing::HwinfoReading;
using vyk::testing::make_hwinfo_block;

TEST(HwinfoMappings, PosixSharedMemoryObjectIsReadByName) {
  // The pid makes the name unique to this test process, and O_EXCL makes shm_open fail rather than
  // reuse an existing object.
  const std::string name = "vyk-host-test-" + std::to_string(::getpid());
  const auto block = make_hwinfo_block({{1, "CPU Package", 57}});
  int fd = ::shm_open(("/" + name).c_str(), O_CREAT | O_EXCL | O_RDWR, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, block.data(), block.size()), static_cast<ssize_t>(block.size()));
  ::close(fd);

  // read_shared_memory takes the name without the leading slash that shm_open and shm_unlink need.
  const auto copy = platform::read_shared_memory(name);
  ::shm_unlink(("/" + name).c_str());
  // The object is unlinked before any assertion, so a failing check does not leave it behind.
  ASSERT_TRUE(copy);
  EXPECT_EQ(*copy, block);
  // The parser finds in the copy the single reading of 57 that was built into the block.
  EXPECT_EQ(windows::parse_hwinfo_block(*copy), 57.0);
  EXPECT_EQ(platform::read_shared_memory(name), std::nullopt) << "gone after unlink";
  EXPECT_EQ(platform::read_shared_memory("a/b"), std::nullopt) << "a slash cannot be part of the name";
}

}  // namespace
}  // namespace vyk::platform
