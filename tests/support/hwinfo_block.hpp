// A sensor block laid out as HWiNFO's shared memory holds it, for the tests of
// its parser and of reading shared memory.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace vyk::testing {

struct HwinfoReading {
  std::uint32_t type = 1;
  std::string label;
  double value = 0;
};

inline void put_u32(std::vector<std::uint8_t>& block, std::size_t offset, std::uint32_t value) {
  // Bounds-checked, which also keeps GCC 12 at -O3 from a false
  // stringop-overflow report on the inlined copies.
  if (offset > block.size() || block.size() - offset < 4) throw std::out_of_range("put_u32 past the block");
  for (std::size_t i = 0; i < 4; ++i) block[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// The header fields are parameters so that tests can spoil them.
inline std::vector<std::uint8_t> make_hwinfo_block(const std::vector<HwinfoReading>& readings,
                                                   std::uint32_t version = 2, std::uint32_t element_size = 316,
                                                   std::uint32_t section = 64) {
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

}  // namespace vyk::testing
