// What a benchmark reads of its own process to see that nothing piles up:
// open descriptors and private memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace vyk::bench {

inline std::size_t open_descriptors() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
  return count - 1;  // the iterator's own
}

// Private_Clean + Private_Dirty of the whole process, in KiB.
inline std::uint64_t private_kib() {
  std::ifstream file("/proc/self/smaps_rollup");
  std::string line;
  std::uint64_t total = 0;
  while (std::getline(file, line)) {
    if (line.starts_with("Private_Clean:") || line.starts_with("Private_Dirty:")) {
      std::istringstream fields(line.substr(line.find(':') + 1));
      std::uint64_t kib = 0;
      fields >> kib;
      total += kib;
    }
  }
  return total;
}

}  // namespace vyk::bench
